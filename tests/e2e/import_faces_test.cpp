// SPDX-License-Identifier: GPL-3.0-or-later
// tikholes import on photos of real people that Debian ships: the sample
// faces of dlib's package (group photos of the PASCAL VOC set, with the
// faces marked by hand in its training.xml and testing.xml) and
// scikit-image's astronaut. Each photo's faces are counted whole in the part
// the import used (the "--crop X,Y,W,H" it says) against the marked faces,
// never against its own detector. Skipped where the packages are missing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "import/crop.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace tikholes_test;

const fs::path kDlibFaces = "/usr/share/doc/libdlib19.1/examples/faces";
const fs::path kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

struct Box {
  double x, y, w, h;
};

struct Photo {
  fs::path file;
  double width = 0, height = 0;
  std::vector<Box> faces;  // marked by hand
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The photos and their marked faces, from dlib's image metadata files.
std::vector<Photo> MarkedPhotos() {
  std::vector<Photo> photos;
  const std::regex image(
      "<image file='([^']+)' width='(\\d+)' height='(\\d+)'>([\\s\\S]*?)</image>");
  const std::regex box("<box top='(\\d+)' left='(\\d+)' width='(\\d+)' height='(\\d+)'");
  for (const char* list : {"training.xml", "testing.xml"}) {
    const std::string text = ReadText(kDlibFaces / list);
    for (auto i = std::sregex_iterator(text.begin(), text.end(), image);
         i != std::sregex_iterator(); ++i) {
      Photo p{kDlibFaces / (*i)[1].str(), std::stod((*i)[2]), std::stod((*i)[3]), {}};
      const std::string boxes = (*i)[4];
      for (auto b = std::sregex_iterator(boxes.begin(), boxes.end(), box);
           b != std::sregex_iterator(); ++b)
        p.faces.push_back(
            {std::stod((*b)[2]), std::stod((*b)[1]), std::stod((*b)[3]), std::stod((*b)[4])});
      photos.push_back(p);
    }
  }
  return photos;
}

// What the import said of a photo: the part used, and the faces it found.
struct Said {
  Box part{};
  int found = 0, whole = 0;
  bool face_cut = false;
};

bool ReadSaid(const std::string& out, const fs::path& photo, Said& said) {
  const std::regex line(
      "  " + std::regex_replace(photo.string(), std::regex("[.]"), "[.]") +
      "  \\(--crop (\\d+),(\\d+),(\\d+),(\\d+)(: (\\d+) faces?, (\\d+|all|whole))?");
  std::smatch m;
  if (!std::regex_search(out, m, line)) return false;
  said.part = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  if (m[5].matched) {
    said.found = std::stoi(m[6]);
    said.whole = m[7] == "all" || m[7] == "whole" ? said.found : std::stoi(m[7]);
  }
  return true;
}

// A marked face is whole in the part when it lies inside it, and cut when
// it is partly in and partly out (a pixel's slack for the rounding).
constexpr double kSlack = 2;
bool Inside(const Box& f, const Box& part) {
  return f.x >= part.x - kSlack && f.y >= part.y - kSlack &&
         f.x + f.w <= part.x + part.w + kSlack && f.y + f.h <= part.y + part.h + kSlack;
}
bool Cut(const Box& f, const Box& part) {
  const bool overlaps = f.x + f.w > part.x + kSlack && f.x < part.x + part.w - kSlack &&
                        f.y + f.h > part.y + kSlack && f.y < part.y + part.h - kSlack;
  return overlaps && !Inside(f, part);
}
int WholeIn(const std::vector<Box>& faces, const Box& part) {
  int n = 0;
  for (const Box& f : faces) n += Inside(f, part);
  return n;
}

// The most marked faces any part of the picture's shape holds whole with none
// cut, and what the plain centred part holds.
const double kShown = tools::ShownAspect(146, 182);
int MostThatFit(const Photo& p) {
  std::vector<tools::Rect> faces;
  for (const Box& f : p.faces) faces.push_back({f.x, f.y, f.w, f.h});
  int whole = 0;
  tools::FaceBox(p.width, p.height, kShown, faces, whole);
  return whole;
}
int InTheCentre(const Photo& p, int& cut) {
  const tools::Rect c = tools::LargestBox(p.width, p.height, kShown);
  cut = 0;
  for (const Box& f : p.faces) cut += Cut(f, {c.x, c.y, c.width, c.height});
  return WholeIn(p.faces, {c.x, c.y, c.width, c.height});
}

ProgramRun Import(const std::vector<fs::path>& photos, const fs::path& dir) {
  std::vector<std::string> args = {"import", "--into", dir.string()};
  for (const fs::path& p : photos) args.push_back(p.string());
  return RunProgram(args, dir.parent_path().string());
}

TEST(ImportFacesTest, TheFacesOfDebiansSamplePhotosAreKeptWholeAndNeverCut) {
  if (!fs::exists(kDlibFaces / "training.xml"))
    GTEST_SKIP() << "no sample faces: " << kDlibFaces << " (Debian's libdlib19.1) is missing";
  const std::vector<Photo> photos = MarkedPhotos();
  ASSERT_GE(photos.size(), 9u);
  ScratchDir scratch;
  std::string out;
  for (std::size_t first = 0; first < photos.size(); first += 8) {
    std::vector<fs::path> some;
    for (std::size_t i = first; i < std::min(photos.size(), first + 8); ++i)
      some.push_back(photos[i].file);
    const ProgramRun run = Import(some, scratch.path() / ("trip" + std::to_string(first)));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    out += run.out;
  }

  std::cout << std::left << std::setw(18) << "photo" << std::right << std::setw(7) << "marked"
            << std::setw(7) << "found" << std::setw(7) << "whole" << std::setw(7) << "cut"
            << std::setw(9) << "can fit" << std::setw(8) << "centre" << std::setw(12)
            << "centre cut"
            << "\n";
  int marked = 0, found = 0, whole = 0, fit = 0, centre = 0, centre_cut = 0;
  for (const Photo& p : photos) {
    SCOPED_TRACE(p.file.filename().string());
    Said said;
    ASSERT_TRUE(ReadSaid(out, p.file, said)) << out;
    int cut = 0;
    for (const Box& f : p.faces) cut += Cut(f, said.part);
    int mid_cut = 0;
    const int in = WholeIn(p.faces, said.part), most = MostThatFit(p),
              mid = InTheCentre(p, mid_cut);
    std::cout << std::left << std::setw(18) << p.file.filename().string() << std::right
              << std::setw(7) << p.faces.size() << std::setw(7) << said.found << std::setw(7) << in
              << std::setw(7) << cut << std::setw(9) << most << std::setw(8) << mid << std::setw(12)
              << mid_cut << "\n";
    centre_cut += mid_cut;
    EXPECT_EQ(cut, 0) << "a face is cut through by " << said.part.x << "," << said.part.y << ","
                      << said.part.w << "," << said.part.h;
    // The part is of the picture's shape, as large as the photo allows.
    EXPECT_NEAR(said.part.w / said.part.h, kShown, 0.01);
    EXPECT_TRUE(std::abs(said.part.w - p.width) < 2 || std::abs(said.part.h - p.height) < 2);
    if (most == int(p.faces.size())) {
      EXPECT_EQ(in, most) << "all of them fit in a part of the picture's shape";
    }
    marked += int(p.faces.size()), found += said.found, whole += in, fit += most, centre += mid;
  }
  std::cout << std::left << std::setw(18) << "in all" << std::right << std::setw(7) << marked
            << std::setw(7) << found << std::setw(7) << whole << std::setw(7) << 0 << std::setw(9)
            << fit << std::setw(8) << centre << std::setw(12) << centre_cut << "\n";
  EXPECT_GE(found, marked * 9 / 10) << "the detector misses too many";
  EXPECT_GE(whole, fit - 2) << "the most that fit, give or take a face the detector saw otherwise";
  EXPECT_GT(whole, centre) << "better than the middle of the photo";
}

TEST(ImportFacesTest, TheAstronautsFaceIsFoundAndWhole) {
  if (!fs::exists(kAstronaut))
    GTEST_SKIP() << "no astronaut: " << kAstronaut << " (Debian's python3-skimage) is missing";
  ScratchDir scratch;
  const ProgramRun run = Import({kAstronaut}, scratch.path() / "trip");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Said said;
  ASSERT_TRUE(ReadSaid(run.out, kAstronaut, said)) << run.out;
  EXPECT_EQ(said.found, 1) << run.out;
  EXPECT_EQ(said.whole, 1) << run.out;
  // Her face, as marked here by hand on the 512 x 512 photo: brows to chin.
  const Box face = {165, 60, 100, 110};
  EXPECT_TRUE(Inside(face, said.part)) << run.out;
}

}  // namespace
