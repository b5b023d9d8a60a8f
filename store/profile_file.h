// A Windows profile (INI) file held in memory, read and edited by the rules
// of the system's profile functions:
// - section and key names compare without letter case (ASCII letters only;
//   the second byte of a two-byte character always compares exactly);
// - the first matching section, and in it the first matching key, wins;
// - names and values are trimmed; one pair of surrounding quotes is removed
//   from a value on reading; values read up to 2047 bytes;
// - editing a key keeps every other line, comment and line ending as it was;
//   a new key goes after the last line of its section, a new section at the
//   end of the file.
// Texts are the file's own bytes (code page 932 on disk); converting them is
// the caller's business.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result.h"

namespace mirupon::store {

class ProfileFile {
 public:
  static constexpr std::size_t kMaxValueBytes = 2047;

  ProfileFile() = default;
  explicit ProfileFile(std::string_view bytes);

  // The file's content as it would be written.
  std::string bytes() const;

  // The value of a key, or std::nullopt when the section or key is absent or
  // the key's line has no '='.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;

  // The names of every key of the section, in file order, repeats included.
  std::vector<std::string> key_names(std::string_view section) const;

  bool has_key(std::string_view section, std::string_view key) const;

  // Sets a key, adding the key or the section where missing. Names holding
  // characters that would change the file's structure are refused.
  Status set(std::string_view section, std::string_view key, std::string_view value);

  // Removes the key's line; false when there was no such key.
  bool remove(std::string_view section, std::string_view key);

 private:
  enum class Kind { kBlank, kComment, kSection, kKey, kBareKey };
  struct Line {
    std::string text;  // without its line ending
    std::string eol;   // "\r\n", "\n" or "" (a last line without one)
    Kind kind = Kind::kBlank;
    std::string name;   // section or key name, trimmed
    std::string value;  // for kKey: the trimmed text after '='
  };
  struct SectionIndex {
    std::size_t header = 0;                             // line of the first header with this name
    std::size_t end = 0;                                // one past its last line
    std::unordered_map<std::string, std::size_t> keys;  // folded name -> first line
    bool repeated_keys = false;                         // a name on more than one line
  };

  static Line classify(std::string text, std::string eol);
  const SectionIndex* find_section(std::string_view section) const;
  void invalidate() { index_valid_ = false; }
  void build_index() const;
  // Moves every indexed line from `from` on by `by` lines (+1 or -1), so that
  // one line added or removed does not cost a new index.
  void shift_index(std::size_t from, int by);

  std::vector<Line> lines_;
  mutable bool index_valid_ = false;
  mutable std::unordered_map<std::string, SectionIndex> sections_;
};

// Folds ASCII letters to lower case, leaving the trail bytes of two-byte
// characters alone, so that names compare the way the system compares them.
std::string fold_name(std::string_view name);

}  // namespace mirupon::store
