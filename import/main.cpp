// tikholes import: a picture folder of one's own from photos. Each photo
// becomes a traveller's picture (146 x 182, its own palette, the crew
// scene's entries set aside), the names go into the folder's crew.txt, and
// the pictures not imported are copied from the show's own, so that
// `tikholes --pictures DIR` plays the folder as it is.
//
// Everything is read, checked and made in memory first: a photo or a name
// that cannot be used is one line on stderr with exit code 2, and then
// nothing is written. Each file is written beside its target and renamed
// over it.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "import/photo.h"
#include "platform/crew_file.h"
#include "platform/exit_codes.h"
#include "platform/output_file.h"
#include "platform/pictures_dir.h"
#include "tools/pictures.h"
#include "vga13/pcx_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tools;

constexpr const char* kProgram = "tikholes import";
constexpr int kExitWriteFailed = platform::kExitFailure;
constexpr int kExitRefused = platform::kExitCommandLine;
// A picture of the show is at most a screen's worth; a file much larger is
// not one of its pictures.
constexpr std::uintmax_t kMaxPictureBytes = 128 * 1024;

constexpr const char* kFooter = R"(
Examples:
  tikholes import --into ~/trip anna.jpg boris.heic ... (up to eight, in the travellers' order)
  tikholes import --into ~/trip --as melvist --name "Маша" masha.png
  tikholes import --into ~/trip --as quiro --crop 820,140,600,750 --force group.jpg
  tikholes --pictures ~/trip

The travellers, in their order: tobrek melvist gorvint helmur orvel bulvex quiro zemfal.
A name may have 35 characters of code page 866 (Cyrillic and Latin letters, digits,
signs); it is kept in DIR/crew.txt, one "traveller = Name" a line, which may be edited.
Exit codes: 0 done, 2 a photo, name or option that cannot be used (nothing written),
1 a file that could not be written.
)";

[[noreturn]] void Fail(int code, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::exit(code);
}

std::string Quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

// A file of at most limit bytes, whole. False when it is missing, is not a
// regular file or is larger.
bool ReadSmallFile(const fs::path& path, std::uintmax_t limit, std::string& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > limit || ec) return false;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return static_cast<bool>(in) || in.eof();
}

// The show's own pictures, to copy the ones not imported from: --from, or
// those installed with this program, or (run from the build) those the build
// made.
fs::path ShowPicturesFolder(const std::string& from) {
  if (!from.empty()) return from;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path candidates[] = {platform::InstalledPicturesFolder(self),
                                 self.parent_path() / "../pictures"};
  for (const fs::path& dir : candidates)
    if (fs::is_regular_file(dir / "tobrek.pcx", ec)) return fs::weakly_canonical(dir, ec);
  return candidates[0];
}

struct Job {
  Traveller who;
  int index;  // in the show's order
  std::string photo;
  std::optional<std::string> name;
  platform::Text caption;
  std::vector<uint8_t> pcx;
};

// The eight travellers in the show's order.
std::vector<Traveller> Travellers() {
  std::vector<Traveller> all;
  for (int i = 0; i < show::kTravellers; ++i) all.push_back(TravellerAt(i));
  return all;
}

std::optional<CropBox> ParseCrop(const std::string& text) {
  static const std::regex kBox(R"((\d{1,6}),(\d{1,6}),(\d{1,6}),(\d{1,6}))");
  std::smatch m;
  if (!std::regex_match(text, m, kBox)) return std::nullopt;
  CropBox b{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  if (b.width == 0 || b.height == 0) return std::nullopt;
  return b;
}

// crew.txt with the names given: a traveller's line replaced where the file
// has one, else added at the end.
std::string UpdatedCrewFile(std::string old, std::span<const int> lines,
                            const std::vector<Job>& jobs) {
  std::vector<std::string> text;
  if (old.empty()) {
    text = {"# The travellers' names in this picture folder: traveller = Name, one a line.",
            "# The show reads it as UTF-8; each name may have 35 characters of code page 866."};
  } else {
    std::istringstream in(old);
    for (std::string line; std::getline(in, line);) text.push_back(line);
  }
  for (const Job& job : jobs) {
    if (!job.name) continue;
    const std::string line = platform::CrewLine(job.who.name, *job.name);
    const auto index = static_cast<std::size_t>(job.index);
    if (lines[index] > 0)
      text[static_cast<std::size_t>(lines[index] - 1)] = line;
    else
      text.push_back(line);
  }
  std::string out;
  for (const std::string& line : text) out += line + "\n";
  return out;
}

void WriteOrFail(const fs::path& path, std::string_view bytes) {
  platform::OutputFile out(path.string(), "the picture folder's file");
  if (!out.Open() || !out.Write(bytes) || !out.Commit()) Fail(kExitWriteFailed, out.Error());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tikholes import: a picture folder of your own from photos of your friends.",
               kProgram};
  app.footer(kFooter);
  std::string into, as, crop_text, from;
  std::vector<std::string> photos, names;
  bool force = false;
  app.add_option("--into", into, "The picture folder to make or add to")
      ->type_name("DIR")
      ->required();
  app.add_option("--as", as, "The one traveller the photo is for (tobrek, melvist, ...)")
      ->type_name("TRAVELLER");
  app.add_option("--name", names,
                 "The traveller's name as the show writes it; once for each photo, in order")
      ->type_name("NAME")
      ->allow_extra_args(false);
  app.add_option("--crop", crop_text,
                 "The part of the photo to use, in pixels (a box of 146:182 keeps its shape; "
                 "default: where the photo draws the eye)")
      ->type_name("X,Y,W,H");
  app.add_flag("--force", force, "Replace pictures of your own that DIR already has");
  app.add_option("--from", from, "The show's own pictures, to copy the others from")
      ->type_name("DIR");
  app.add_option("photos", photos, "JPEG, PNG, WebP or HEIC photos")
      ->type_name("PHOTO")
      ->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    Fail(kExitRefused, what + " (see tikholes import --help)");
  }

  // ---------------------------------------------------------------- check
  const std::vector<Traveller> travellers = Travellers();
  std::string traveller_list;
  for (const Traveller& t : travellers)
    traveller_list += (traveller_list.empty() ? "" : ", ") + std::string(t.name);
  std::vector<Job> jobs;
  if (!as.empty()) {
    const auto who = std::find_if(travellers.begin(), travellers.end(),
                                  [&](const Traveller& t) { return t.name == as; });
    if (who == travellers.end())
      Fail(kExitRefused, "--as " + as + ": not a traveller (" + traveller_list + ")");
    if (photos.size() != 1) Fail(kExitRefused, "--as takes one photo");
    jobs.push_back({*who, int(who - travellers.begin()), photos[0], {}, {}, {}});
  } else {
    if (photos.size() > travellers.size())
      Fail(kExitRefused, std::to_string(photos.size()) + " photos: there are " +
                             std::to_string(travellers.size()) + " travellers");
    for (std::size_t i = 0; i < photos.size(); ++i)
      jobs.push_back({travellers[i], int(i), photos[i], {}, {}, {}});
  }
  if (names.size() > jobs.size())
    Fail(kExitRefused, std::to_string(names.size()) + " names for " + std::to_string(jobs.size()) +
                           " photo" + (jobs.size() > 1 ? "s" : ""));
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string why;
    if (!platform::CaptionFromUtf8(names[i], jobs[i].caption, why))
      Fail(kExitRefused, "--name '" + names[i] + "' " + why);
    jobs[i].name = names[i];
  }
  std::optional<CropBox> crop;
  if (!crop_text.empty()) {
    crop = ParseCrop(crop_text);
    if (!crop) Fail(kExitRefused, "--crop " + crop_text + ": not X,Y,W,H in pixels");
    if (jobs.size() != 1) Fail(kExitRefused, "--crop goes with one photo");
  }

  const fs::path dir(into);
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    Fail(kExitRefused, "--into " + into + ": not a folder");
  const fs::path source = ShowPicturesFolder(from);
  if (fs::exists(dir, ec) && fs::equivalent(dir, source, ec))
    Fail(kExitRefused, "--into " + into + " is the show's own picture folder: use one of yours");

  // The folder's crew.txt, which the names go into, must be one the show
  // can read.
  std::string crew_file;
  std::vector<platform::Text> captions(travellers.size());
  std::vector<int> crew_lines(travellers.size());
  if (fs::exists(dir / platform::kCrewFileName, ec)) {
    if (!ReadSmallFile(dir / platform::kCrewFileName, platform::kMaxCrewFileBytes, crew_file))
      Fail(kExitRefused, Quoted(dir / platform::kCrewFileName) + " cannot be read");
    std::vector<std::string_view> traveller_names;
    for (const Traveller& t : travellers) traveller_names.push_back(t.name);
    std::string why;
    if (!platform::ParseCrewFile(crew_file, traveller_names, captions, crew_lines, why))
      Fail(kExitRefused, Quoted(dir / platform::kCrewFileName) + " " + why);
  }

  // The show's own pictures: the ones DIR lacks are copied, and a picture
  // in DIR that is not one of them is the user's, replaced only with --force.
  std::vector<std::string> all_names;
  for (const Traveller& t : travellers) all_names.emplace_back(t.name);
  for (int d = 9; d >= 0; --d) all_names.push_back(DigitName(d));
  std::vector<std::pair<std::string, std::string>> copies;  // file name, bytes
  for (const std::string& name : all_names) {
    const std::string file = name + ".pcx";
    const bool imported =
        std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.who.name == name; });
    std::string own, theirs;
    const bool have_own = ReadSmallFile(dir / file, kMaxPictureBytes, own);
    const bool have_theirs = ReadSmallFile(source / file, kMaxPictureBytes, theirs);
    if (imported) {
      if (fs::exists(dir / file, ec) && !force && !(have_own && have_theirs && own == theirs))
        Fail(kExitRefused, Quoted(dir / file) + " is there already: --force replaces it");
    } else if (!fs::exists(dir / file, ec)) {
      if (!have_theirs)
        Fail(kExitRefused, "the show's own pictures are not in " + Quoted(source) +
                               " (--from DIR says where they are)");
      copies.emplace_back(file, std::move(theirs));
    }
  }

  // ---------------------------------------------------------------- make
  std::string error;
  if (!StartPhotoReader(argv[0], error)) Fail(kExitWriteFailed, error);
  for (Job& job : jobs) {
    RgbPicture photo;
    TravellerPicture picture;
    if (!ReadPhoto(job.photo, crop, kTravellerWidth, kTravellerHeight, photo, error) ||
        !MakeTravellerPicture(photo, {job.who.background_color, job.who.caption_color}, picture,
                              error))
      Fail(kExitRefused, job.photo + ": " + error);
    vga13::EncodePcx(static_cast<uint16_t>(picture.width), static_cast<uint16_t>(picture.height),
                     picture.pixels, picture.palette, job.pcx);
  }

  // ---------------------------------------------------------------- write
  if (!fs::create_directories(dir, ec) && ec)
    Fail(kExitWriteFailed, "cannot make the folder " + Quoted(dir) + ": " + ec.message());
  for (const Job& job : jobs) {
    WriteOrFail(dir / (std::string(job.who.name) + ".pcx"),
                {reinterpret_cast<const char*>(job.pcx.data()), job.pcx.size()});
    std::printf("%s.pcx  %s%s\n", std::string(job.who.name).c_str(), job.photo.c_str(),
                job.name ? ("  \"" + *job.name + "\"").c_str() : "");
  }
  for (const auto& [file, bytes] : copies) WriteOrFail(dir / file, bytes);
  if (!names.empty())
    WriteOrFail(dir / platform::kCrewFileName, UpdatedCrewFile(crew_file, crew_lines, jobs));
  std::printf("Play it: tikholes --pictures %s\n", dir.string().c_str());
  return 0;
}
