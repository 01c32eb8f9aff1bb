#include "show/show.h"

int main(int argc, char** argv) {
  show::ProgramEntry(argc, argv);
}
