#include "platform/machine.h"

#include <utility>

#include "platform/runtime.h"

namespace platform {

void StartMachine(clock::Kind clock, std::unique_ptr<Presenter> presenter,
                  std::vector<keyboard::ScriptedKey> script) {
  ResetMachine();
  keyboard::SetScript(std::move(script));
  clock::Start(clock);
  InstallPresenter(std::move(presenter));
}

}  // namespace platform
