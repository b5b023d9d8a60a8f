/*
 * Holds an INI-style profile as its lines, each keeping its text and line end, so bytes() gives
 * the file back exactly as read apart from changes. Each line is classified once as blank,
 * comment, section, key or bare key. A lazily built index maps folded section names to their
 * header line, their end and their folded key names' line numbers; lookups build it on demand,
 * while set and remove either move it by one line through shift_index or mark it invalid. Names
 * compare with single-byte A to Z folded to lower case and two-byte code page 932 characters left
 * as they are.
 */
#include "store/profile_file.h"

#include <algorithm>

#include "platform/cp932.h"

namespace mirupon::store {
namespace {

// LF is absent: the constructor splits on it, so no line holds one.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view unquote(std::string_view value) {
  // Strips one matching pair of quotes, single or double; a lone or mismatched quote stays as it
  // is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

// At most `limit` bytes, never ending inside a two-byte character.
std::string_view cut_to(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // With text of one ASCII byte then three two-byte characters (7 bytes), limit 5 gives 5 bytes,
  // while limit 4 stops at 3 rather than splitting the second character.
  std::size_t at = 0;
  while (at < limit) {
    const std::size_t length = cp932::char_length(text, at);
    if (at + length > limit) break;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace

std::string fold_name(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = cp932::char_length(name, at);
    // Only single-byte A to Z are lowered; the second byte of a two-byte code page 932 character
    // can fall in that range, which is why the loop steps by char_length and not byte by byte.
    if (length == 1 && name[at] >= 'A' && name[at] <= 'Z') {
      folded += static_cast<char>(name[at] - 'A' + 'a');
    } else {
      folded.append(name.substr(at, length));
    }
    at += length;
  }
  return folded;
}

ProfileFile::ProfileFile(std::string_view bytes) {
  // One line per LF plus one for a last line without a line end.
  lines_.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    std::string_view text = newline == std::string_view::npos ? bytes : bytes.substr(0, newline);
    std::string eol;
    // A last line without LF keeps an empty eol, so bytes() adds no line end the file did not
    // have; a CR counts as part of the line end only when an LF follows it.
    if (newline != std::string_view::npos) {
      eol = "\n";
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        eol = "\r\n";
      }
    }
    lines_.push_back(classify(std::string(text), std::move(eol)));
    bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
  }
}

// A section's name is the trimmed text between '[' and the first ']', or the rest of the line when
// ']' is missing. A key line splits at the first '=', so "a=b=c" has name a and value b=c. Any
// other text is a bare key named by the whole trimmed line.
ProfileFile::Line ProfileFile::classify(std::string text, std::string eol) {
  Line line;
  const std::string_view body = trim(text);
  if (body.empty()) {
    line.kind = Kind::kBlank;
  } else if (body.front() == ';') {
    line.kind = Kind::kComment;
  } else if (body.front() == '[') {
    line.kind = Kind::kSection;
    std::string_view name = body.substr(1);
    name = name.substr(0, name.find(']'));
    line.name = std::string(trim(name));
  } else if (const std::size_t equals = body.find('='); equals != std::string_view::npos) {
    line.kind = Kind::kKey;
    line.name = std::string(trim(body.substr(0, equals)));
    line.value = std::string(trim(body.substr(equals + 1)));
  } else {
    line.kind = Kind::kBareKey;
    line.name = std::string(body);
  }
  line.text = std::move(text);
  line.eol = std::move(eol);
  return line;
}

std::string ProfileFile::bytes() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

void ProfileFile::build_index() const {
  sections_.clear();
  SectionIndex* current = nullptr;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Kind::kSection) {
      // A section ends at the next header even when that header is a repeat and ignored, so keys
      // under a repeated header belong to no section.
      if (current) current->end = i;
      auto [it, first] = sections_.try_emplace(fold_name(line.name));
      // A repeated section is ignored: the first one with the name wins.
      current = first ? &it->second : nullptr;
      if (current) current->header = i;
    } else if (current && (line.kind == Kind::kKey || line.kind == Kind::kBareKey)) {
      // Within a section the first line of a name is indexed; a later one only sets repeated_keys,
      // which remove() checks.
      if (!current->keys.try_emplace(fold_name(line.name), i).second) current->repeated_keys = true;
    }
  }
  if (current) current->end = lines_.size();
  index_valid_ = true;
}

void ProfileFile::shift_index(std::size_t from, int by) {
  const auto moved = [&](std::size_t& line) {
    // Insertion and removal move lines by exactly one, so only the sign of by matters; every
    // position at or after from moves.
    if (line >= from) line = by > 0 ? line + 1 : line - 1;
  };
  for (auto& [name, section] : sections_) {
    moved(section.header);
    moved(section.end);
    for (auto& [key, line] : section.keys) moved(line);
  }
}

const ProfileFile::SectionIndex* ProfileFile::find_section(std::string_view section) const {
  // The index lives in members that a const lookup may fill, so the first lookup after a change
  // pays for the rebuild.
  if (!index_valid_) build_index();
  auto it = sections_.find(fold_name(trim(section)));
  return it == sections_.end() ? nullptr : &it->second;
}

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const {
  const SectionIndex* found = find_section(section);
  if (!found) return std::nullopt;
  auto it = found->keys.find(fold_name(trim(key)));
  if (it == found->keys.end()) return std::nullopt;
  const Line& line = lines_[it->second];
  // A bare key is indexed but has no value, so it reads as missing here while has_key finds it.
  if (line.kind != Kind::kKey) return std::nullopt;
  // The value loses one pair of surrounding quotes and is cut to kMaxValueBytes without splitting
  // a two-byte character.
  return std::string(cut_to(unquote(line.value), kMaxValueBytes));
}

std::vector<std::string> ProfileFile::key_names(std::string_view section) const {
  std::vector<std::string> names;
  const SectionIndex* found = find_section(section);
  if (!found) return names;
  // Names come back as written, unfolded and in file order, including repeats that the index
  // skipped.
  for (std::size_t i = found->header + 1; i < found->end; ++i) {
    const Line& line = lines_[i];
    if (line.kind == Kind::kKey || line.kind == Kind::kBareKey) names.push_back(line.name);
  }
  return names;
}

bool ProfileFile::has_key(std::string_view section, std::string_view key) const {
  const SectionIndex* found = find_section(section);
  return found && found->keys.count(fold_name(trim(key))) > 0;
}

Status ProfileFile::set(std::string_view section, std::string_view key, std::string_view value) {
  section = trim(section);
  key = trim(key);
  // Names that would read back as another kind of line are refused: a ']' or LF in a section, an
  // '=' or LF in a key, or a key starting like a section or a comment.
  if (section.empty() || section.find_first_of("]\n") != std::string_view::npos) {
    return Error{"設定のセクション名「" + std::string(section) + "」は使えません"};
  }
  if (key.empty() || key.find_first_of("=\n") != std::string_view::npos || key.front() == '[' || key.front() == ';') {
    return Error{"設定のキー名「" + std::string(key) + "」は使えません"};
  }
  if (value.find('\n') != std::string_view::npos) {
    return Error{"設定値に改行は書き込めません"};
  }

  const SectionIndex* found = find_section(section);
  if (found) {
    if (auto it = found->keys.find(fold_name(key)); it != found->keys.end()) {
      // Same name, same place: the index still holds.
      Line& line = lines_[it->second];
      // The stored name's spelling and the line end stay; the old line's spacing and its old value
      // are replaced.
      line = classify(line.name + "=" + std::string(value), line.eol);
      return {};
    }
    // After the section's last line that is not blank.
    std::size_t at = found->end;
    while (at > found->header + 1 && lines_[at - 1].kind == Kind::kBlank) --at;
    // The line before may be the file's last line with no end; it gets CR LF so the new key starts
    // a line of its own.
    if (lines_[at - 1].eol.empty()) lines_[at - 1].eol = "\r\n";
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  classify(std::string(key) + "=" + std::string(value), "\r\n"));
    // A long list is written key by key: the index follows the one new line
    // instead of being built again for each (which made 10000 keys take
    // seconds).
    auto& index = const_cast<SectionIndex&>(*found);  // an entry of the mutable index
    // The shift runs before the new key is added, so its own line number is not moved, while this
    // section's end moves past it.
    shift_index(at, +1);
    index.keys.try_emplace(fold_name(key), at);
    return {};
  }

  // A new section goes at the end of the file after one blank line, unless the last line is blank
  // already, and the index is rebuilt on the next lookup.
  if (!lines_.empty()) {
    if (lines_.back().eol.empty()) lines_.back().eol = "\r\n";
    if (lines_.back().kind != Kind::kBlank) lines_.push_back(classify("", "\r\n"));
  }
  lines_.push_back(classify("[" + std::string(section) + "]", "\r\n"));
  lines_.push_back(classify(std::string(key) + "=" + std::string(value), "\r\n"));
  invalidate();
  return {};
}

bool ProfileFile::remove(std::string_view section, std::string_view key) {
  const SectionIndex* found = find_section(section);
  if (!found) return false;
  auto it = found->keys.find(fold_name(trim(key)));
  if (it == found->keys.end()) return false;
  const std::size_t at = it->second;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
  if (found->repeated_keys) {
    // A later line of the same name becomes the first: build the index anew.
    invalidate();
    return true;
  }
  auto& index = const_cast<SectionIndex&>(*found);  // an entry of the mutable index
  index.keys.erase(it);
  // Lines after the removed one move up by one; the removed key left the index first, so nothing
  // still points at its line.
  shift_index(at + 1, -1);
  return true;
}

}  // namespace mirupon::store
