// SPDX-License-Identifier: GPL-3.0-or-later
// tikholes import: a picture folder of one's own from photos. Each photo
// becomes a traveller's picture (146 x 182, its own palette, the crew
// scene's entries set aside), the names go into the folder's crew.txt, and
// the pictures not imported are copied from the show's own, so that
// `tikholes --pictures DIR` plays the folder as it is.
//
// Everything is read, checked and made in memory first: a photo or a name
// that cannot be used is one line on stderr with exit code 2, and then
// nothing is written. The folder then changes all at once (import/folder.h):
// under a lock on it, the new set is made beside it and swapped in, so that
// it never holds half of one set and half of another, and imports into it at
// the same time take turns and lose nothing of each other's.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "import/folder.h"
#include "import/photo.h"
#include "platform/crew_file.h"
#include "platform/exit_codes.h"
#include "platform/pictures_dir.h"
#include "show/showfont.h"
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
  tikholes import --into ~/trip --as quiro --crop 820,140,500,748 --force group.jpg
  tikholes --pictures ~/trip

The travellers, in their order: tobrek melvist gorvint helmur orvel bulvex quiro zemfal.
A name may have 35 characters that the show's font draws (Russian and Latin letters
without marks, digits, signs; Ё is written Е); it is kept in DIR/crew.txt, one
"traveller = Name" a line, which may be edited. A photo whose name starts with "-"
goes after "--". The show's own picture folder is left alone unless
--overwrite-show-pictures asks to change it.
Exit codes: 0 done, 2 a photo, name or option that cannot be used (nothing written),
1 the folder could not be written (it is left as it was), 130 stopped by Ctrl+C
(the folder is left as it was).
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

// The folders of the show's own pictures: those installed with this
// program, and (run from the build) those the build made.
std::vector<fs::path> OwnPictureFolders() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // This program is the show's helper: the installed pictures are the show's
  // program's (platform/pictures_dir.h).
  return {platform::InstalledPicturesFolder(platform::ShowProgramFromHelper(self)),
          self.parent_path() / "../pictures"};
}

// The show's own pictures, to copy the ones not imported from: --from, or
// the first of its own folders that has them.
fs::path ShowPicturesFolder(const std::string& from) {
  if (!from.empty()) return from;
  std::error_code ec;
  const std::vector<fs::path> own = OwnPictureFolders();
  for (const fs::path& dir : own)
    if (fs::is_regular_file(dir / "tobrek.pcx", ec)) return fs::weakly_canonical(dir, ec);
  return own.front();
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

struct Job {
  Traveller who;
  int index;  // in the show's order
  std::string photo;
  std::optional<std::string> name;
  platform::Text caption;
  std::vector<uint8_t> pcx;
  PhotoCut cut;
};

// How the photo was cut, for the line said about it: the part used, as
// --crop takes it, and why there.
std::string CutSaid(const PhotoCut& cut) {
  const CropBox& b = cut.box;
  const std::string part = "--crop " + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
                           std::to_string(b.width) + "," + std::to_string(b.height);
  switch (cut.by) {
    case CutBy::kBox:
      return part;
    case CutBy::kAttention:
      return part + ": no face found, cut round what draws the eye";
    case CutBy::kFaces:
      break;
  }
  if (cut.faces == 1)
    return part + (cut.faces_whole == 1 ? ": 1 face, whole" : ": 1 face, too large to fit");
  const std::string n = ": " + std::to_string(cut.faces) + " faces";
  if (cut.faces_whole == cut.faces) return part + n + ", all whole";
  return part + n + ", " + std::to_string(cut.faces_whole) +
         " whole (the picture's shape cannot hold them all; none is cut through)";
}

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
    text = {
        "# The travellers' names in this picture folder: traveller = Name, one a line.",
        "# The show reads it as UTF-8; each name may have 35 characters the show's font draws."};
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

// The folder's crew.txt: its contents (empty when it has none), the
// captions it gives and the line of each. Refused the way the show would.
void ReadFoldersCrewFile(const fs::path& dir, const std::vector<Traveller>& travellers,
                         std::string& contents, std::vector<int>& lines) {
  const fs::path file = dir / platform::kCrewFileName;
  std::error_code ec;
  contents.clear();
  lines.assign(travellers.size(), 0);
  if (!fs::exists(fs::symlink_status(file, ec))) return;
  if (fs::is_regular_file(file, ec) &&
      fs::file_size(file, ec) > std::uintmax_t{platform::kMaxCrewFileBytes})
    Fail(kExitRefused, Quoted(file) + " is larger than " +
                           std::to_string(platform::kMaxCrewFileBytes / 1024) +
                           " KiB, more than the show reads");
  if (!ReadSmallFile(file, platform::kMaxCrewFileBytes, contents))
    Fail(kExitRefused, Quoted(file) + " cannot be read");
  std::vector<std::string_view> names;
  for (const Traveller& t : travellers) names.push_back(t.name);
  std::vector<platform::Text> captions(travellers.size());
  std::string why;
  if (!platform::ParseCrewFile(contents, names, show::ShowFontCharacters, captions, lines, why))
    Fail(kExitRefused, Quoted(file) + " " + why);
}

// The picture files the import writes: the imported ones, and copies of the
// show's own for those the folder lacks. A picture of the folder's that is
// not the show's own is the user's, replaced only with --force.
std::vector<NewFile> PictureFiles(const fs::path& dir, const fs::path& source,
                                  const std::vector<Job>& jobs, bool force, bool check_only) {
  std::vector<std::string> all_names;
  for (int i = 0; i < show::kTravellers; ++i) all_names.emplace_back(TravellerAt(i).name);
  for (int d = 9; d >= 0; --d) all_names.push_back(DigitName(d));
  std::vector<NewFile> files;
  std::error_code ec;
  for (const std::string& name : all_names) {
    const std::string file = name + ".pcx";
    const auto job =
        std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.who.name == name; });
    const bool there = fs::exists(fs::symlink_status(dir / file, ec));
    std::string own, theirs;
    const bool have_own = there && ReadSmallFile(dir / file, kMaxPictureBytes, own);
    const bool have_theirs = ReadSmallFile(source / file, kMaxPictureBytes, theirs);
    if (job != jobs.end()) {
      if (there && !force && !(have_own && have_theirs && own == theirs))
        Fail(kExitRefused, Quoted(dir / file) + " is there already: --force replaces it");
      if (!check_only) files.push_back({file, std::string(job->pcx.begin(), job->pcx.end())});
    } else if (!there) {
      if (!have_theirs)
        Fail(kExitRefused, "the show's own pictures are not in " + Quoted(source) +
                               " (--from DIR says where they are)");
      files.push_back({file, std::move(theirs)});
    }
  }
  return files;
}

// The same photo given twice is most likely a slip: said, and imported.
void WarnOfTheSamePhotoTwice(const std::vector<Job>& jobs) {
  std::vector<std::pair<std::size_t, std::string>> seen;  // bytes' hash, traveller
  for (const Job& job : jobs) {
    std::string bytes;
    if (!ReadSmallFile(job.photo, std::uintmax_t(kMaxPhotoBytes), bytes)) continue;
    const std::size_t hash = std::hash<std::string>{}(bytes);
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i].first == hash) {
        std::fprintf(
            stderr, "%s: warning: %s is the same photo as %s's (%s); imported all the same\n",
            kProgram, Quoted(job.photo).c_str(), seen[i].second.c_str(), jobs[i].photo.c_str());
        break;
      }
    seen.emplace_back(hash, std::string(job.who.name));
  }
}

// What the command line asks for.
struct ImportRequest {
  std::string into, as, crop_text, from;
  std::vector<std::string> photos, names;
  bool force = false, overwrite_show = false;
};

// Reads the command line; ends the program on --help (0) and on anything it
// cannot take (a line of why, kExitRefused).
ImportRequest ReadCommandLine(int argc, char** argv) {
  CLI::App app{"tikholes import: a picture folder of your own from photos of your friends.",
               kProgram};
  app.footer(kFooter);
  ImportRequest r;
  app.add_option("--into", r.into, "The picture folder to make or add to")
      ->type_name("DIR")
      ->required();
  app.add_option("--as", r.as, "The one traveller the photo is for (tobrek, melvist, ...)")
      ->type_name("TRAVELLER");
  app.add_option("--name", r.names,
                 "The traveller's name as the show writes it; once for each photo, in order")
      ->type_name("NAME")
      ->allow_extra_args(false);
  app.add_option("--crop", r.crop_text,
                 "The part of the photo to use, in pixels of the photo upright (the picture "
                 "is 146 x 182 pixels of the screen's 5:6 shape, so a box of about 2:3, "
                 "365:546, is used whole; default: round the faces, else where the photo "
                 "draws the eye)")
      ->type_name("X,Y,W,H");
  app.add_flag("--force", r.force, "Replace pictures of your own that DIR already has");
  app.add_option("--from", r.from, "The show's own pictures, to copy the others from")
      ->type_name("DIR");
  app.add_flag("--overwrite-show-pictures", r.overwrite_show,
               "Let DIR be the show's own (installed) picture folder, and change it");
  app.add_option("photos", r.photos, "JPEG, PNG, WebP or HEIC photos")->type_name("PHOTO");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    std::exit(0);
  } catch (const CLI::ParseError& e) {
    // A photo named like an option: say how to give it.
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      std::error_code ec;
      if (arg == "--") break;
      if (arg.size() > 1 && arg[0] == '-' && fs::is_regular_file(arg, ec))
        Fail(kExitRefused, "'" + arg + "' is taken for an option: write ./" + arg +
                               ", or put -- before the photos");
    }
    std::string what = e.what();
    std::replace(what.begin(), what.end(), '\n', ' ');
    Fail(kExitRefused, what + " (see tikholes import --help)");
  }
  if (r.photos.empty()) Fail(kExitRefused, "no photo given (see tikholes import --help)");
  if (r.into.empty()) Fail(kExitRefused, "--into is empty: it names the picture folder");
  return r;
}

// Which traveller each photo is for, with its name checked against the
// show's font.
std::vector<Job> JobsFor(const ImportRequest& r, const std::vector<Traveller>& travellers) {
  std::string traveller_list;
  for (const Traveller& t : travellers)
    traveller_list += (traveller_list.empty() ? "" : ", ") + std::string(t.name);
  std::vector<Job> jobs;
  if (!r.as.empty()) {
    const auto who = std::find_if(travellers.begin(), travellers.end(),
                                  [&](const Traveller& t) { return t.name == r.as; });
    if (who == travellers.end())
      Fail(kExitRefused, "--as " + r.as + ": not a traveller (" + traveller_list + ")");
    if (r.photos.size() != 1) Fail(kExitRefused, "--as takes one photo");
    jobs.push_back({*who, int(who - travellers.begin()), r.photos[0], {}, {}, {}, {}});
  } else {
    if (r.photos.size() > travellers.size())
      Fail(kExitRefused, std::to_string(r.photos.size()) + " photos: there are " +
                             std::to_string(travellers.size()) + " travellers");
    for (std::size_t i = 0; i < r.photos.size(); ++i)
      jobs.push_back({travellers[i], int(i), r.photos[i], {}, {}, {}, {}});
  }
  if (r.names.size() > jobs.size())
    Fail(kExitRefused, std::to_string(r.names.size()) + " names for " +
                           std::to_string(jobs.size()) + " photo" + (jobs.size() > 1 ? "s" : ""));
  for (std::size_t i = 0; i < r.names.size(); ++i) {
    std::string why;
    if (!platform::CaptionFromUtf8(r.names[i], show::ShowFontCharacters, jobs[i].caption, why))
      Fail(kExitRefused, "--name '" + r.names[i] + "' " + why);
    jobs[i].name = r.names[i];
  }
  return jobs;
}

std::optional<CropBox> CropFor(const ImportRequest& r, std::size_t photos) {
  if (r.crop_text.empty()) return std::nullopt;
  std::optional<CropBox> crop = ParseCrop(r.crop_text);
  if (!crop) Fail(kExitRefused, "--crop " + r.crop_text + ": not X,Y,W,H in pixels");
  if (photos != 1) Fail(kExitRefused, "--crop goes with one photo");
  return crop;
}

// The folder to write is a folder, and not the show's own pictures unless
// the command line says so.
void CheckTheFolder(const ImportRequest& r, const fs::path& dir, const fs::path& source) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
    Fail(kExitRefused, "--into " + r.into + ": not a folder");
  if (r.overwrite_show) return;
  std::vector<fs::path> own = OwnPictureFolders();
  own.push_back(source);
  for (const fs::path& show_own : own)
    if (SameFolder(dir, show_own))
      Fail(kExitRefused, "--into " + r.into +
                             " is the show's own picture folder: use one of yours "
                             "(--overwrite-show-pictures changes the show's own)");
}

// Each photo read, cropped and made a traveller's picture, as PCX.
void MakePictures(const char* program, const std::optional<CropBox>& crop, std::vector<Job>& jobs) {
  std::string error;
  if (!StartPhotoReader(program, error)) Fail(kExitWriteFailed, error);
  for (Job& job : jobs) {
    RgbPicture photo;
    TravellerPicture picture;
    if (!ReadPhoto(job.photo, crop, kTravellerWidth, kTravellerHeight, photo, job.cut, error) ||
        !MakeTravellerPicture(photo, {job.who.background_color, job.who.caption_color}, picture,
                              error))
      Fail(kExitRefused, job.photo + ": " + error);
    vga13::EncodePcx(static_cast<uint16_t>(picture.width), static_cast<uint16_t>(picture.height),
                     picture.pixels, picture.palette, job.pcx);
  }
}

// The new set (pictures, digits, crew.txt) in the folder's place, all or
// nothing, under the folder's lock: what the folder holds is read again
// there, as another import may have changed it meanwhile.
void WriteTheFolder(const fs::path& dir, const fs::path& source,
                    const std::vector<Traveller>& travellers, const std::vector<Job>& jobs,
                    bool replace, bool names_given) {
  std::error_code ec;
  std::string error;
  const fs::path parent = fs::absolute(dir, ec).lexically_normal().parent_path();
  if (!fs::exists(parent, ec) && !fs::create_directories(parent, ec) && ec)
    Fail(kExitWriteFailed, "cannot make the folder " + Quoted(parent) + ": " + ec.message());
  FolderLock lock;
  int stopped_by = 0;
  if (!lock.Take(dir, stopped_by, error)) {
    if (stopped_by != 0) Fail(128 + stopped_by, "stopped: " + Quoted(dir) + " is as it was");
    Fail(kExitWriteFailed, error);
  }
  std::string crew_file;
  std::vector<int> crew_lines;
  ReadFoldersCrewFile(dir, travellers, crew_file, crew_lines);
  std::vector<NewFile> files = PictureFiles(dir, source, jobs, replace, false);
  if (names_given)
    files.push_back({platform::kCrewFileName, UpdatedCrewFile(crew_file, crew_lines, jobs)});
  if (!ReplaceFolder(dir, files, stopped_by, error)) {
    if (stopped_by != 0) Fail(128 + stopped_by, "stopped: " + Quoted(dir) + " is as it was");
    Fail(kExitWriteFailed, error + "; " + Quoted(dir) + " is as it was");
  }
}

// A line for each picture made (with the name as the show writes it, where
// that differs), and how to play the show.
void SayWhatWasMade(const std::vector<Job>& jobs, const fs::path& dir) {
  for (const Job& job : jobs) {
    std::string said = job.name ? "  \"" + *job.name + "\"" : "";
    if (job.name) {
      const std::string drawn = platform::CaptionToUtf8(job.caption, show::ShowFontCharacters);
      if (drawn != *job.name) said += " (written \"" + drawn + "\")";
    }
    std::printf("%s.pcx  %s%s  (%s)\n", std::string(job.who.name).c_str(), job.photo.c_str(),
                said.c_str(), CutSaid(job.cut).c_str());
  }
  std::printf("Play it: tikholes --pictures %s\n", dir.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const ImportRequest request = ReadCommandLine(argc, argv);
  const bool replace = request.force || request.overwrite_show;

  // Everything checked before any photo is read: what the folder holds
  // now must take the import (checked again under the lock).
  const std::vector<Traveller> travellers = Travellers();
  std::vector<Job> jobs = JobsFor(request, travellers);
  const std::optional<CropBox> crop = CropFor(request, jobs.size());
  const fs::path dir(request.into);
  const fs::path source = ShowPicturesFolder(request.from);
  CheckTheFolder(request, dir, source);
  std::string crew_file;
  std::vector<int> crew_lines;
  ReadFoldersCrewFile(dir, travellers, crew_file, crew_lines);
  PictureFiles(dir, source, jobs, replace, true);
  WarnOfTheSamePhotoTwice(jobs);

  MakePictures(argv[0], crop, jobs);
  WriteTheFolder(dir, source, travellers, jobs, replace, !request.names.empty());
  SayWhatWasMade(jobs, dir);
  return 0;
}
