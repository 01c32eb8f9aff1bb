// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/crew_file.h"

#include <vector>

namespace platform {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string NameList(std::span<const std::string_view> names) {
  std::string list;
  for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  return list;
}

}  // namespace

bool CaptionFromUtf8(std::string_view utf8, Text& caption, std::string& error) {
  Text t;
  int chars = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char cp = Utf8CharAt(utf8, i);
    if (cp.length == 0) {
      error = "is not valid UTF-8";
      return false;
    }
    const std::string shown(utf8.substr(i, cp.length));
    i += cp.length;
    const int code = Cp866FromUnicode(cp.code_point);
    if (cp.code_point < 0x20 || cp.code_point == 0x7F) {
      error = "has a control character";
      return false;
    }
    if (code < 0) {
      error = "has '" + shown + "', which code page 866 lacks";
      return false;
    }
    if (++chars <= kMaxCaptionChars) t.chars[t.length++] = static_cast<uint8_t>(code);
  }
  if (chars == 0) {
    error = "is empty";
    return false;
  }
  if (chars > kMaxCaptionChars) {
    error = "is " + std::to_string(chars) + " characters long; " +
            std::to_string(kMaxCaptionChars) + " fit in the caption row";
    return false;
  }
  caption = t;
  return true;
}

bool ParseCrewFile(std::string_view contents, std::span<const std::string_view> names,
                   std::span<Text> captions, std::span<int> lines, std::string& error) {
  std::vector<Text> found(captions.begin(), captions.end());
  std::vector<int> at(names.size(), 0);
  if (contents.starts_with("\xEF\xBB\xBF")) contents.remove_prefix(3);  // a UTF-8 mark
  int number = 0;
  while (!contents.empty()) {
    ++number;
    const std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      error.assign("line ").append(std::to_string(number)).append(": ").append(why);
      return false;
    };
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("no '=' between a name and a caption");
    const std::string_view name = Trim(line.substr(0, eq));
    std::size_t who = 0;
    while (who < names.size() && !SameName(name, names[who])) ++who;
    if (who == names.size())
      return fail(std::string(1, '\'').append(name).append("' is not one of the travellers (") +
                  NameList(names) + ")");
    if (at[who] != 0)
      return fail(std::string(names[who]) + " is given twice (first on line " +
                  std::to_string(at[who]) + ")");
    std::string why;
    if (!CaptionFromUtf8(Trim(line.substr(eq + 1)), found[who], why))
      return fail("the caption " + why);
    at[who] = number;
  }
  for (std::size_t i = 0; i < names.size() && i < captions.size(); ++i) {
    captions[i] = found[i];
    if (i < lines.size()) lines[i] = at[i];
  }
  return true;
}

std::string CrewLine(std::string_view name, std::string_view caption_utf8) {
  return std::string(name) + " = " + std::string(caption_utf8);
}

}  // namespace platform
