// Ordinary Japanese (kanji and kana) turned into the phonetic notation.
//
// Open JTalk's text analysis (MeCab with the NAIST dictionary, its accent
// rules) reads the text; the labels it writes carry the same information as
// the notation, so they are turned back into it: accent phrases, nuclei,
// pauses, devoicing and long vowels. Open JTalk runs as a child program
// (Debian ships it as a program only), with an argument list, a private
// temporary folder and a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mirupon::speech {

// Where the analysis lives: the Debian packages open-jtalk and
// open-jtalk-mecab-naist-jdic, and the voice the synthesizer uses.
struct TextAnalyser {
  std::string program = "/usr/bin/open_jtalk";
  std::string dictionary = "/var/lib/mecab/dic/open-jtalk/naist-jdic";
  std::string voice;  // empty: the synthesizer's own voice file
  std::chrono::milliseconds time_limit{10000};
};

// A line of ordinary text longer than this is refused: open_jtalk reads at
// most 1023 bytes of a line and drops the rest without a word.
inline constexpr std::size_t kMaxLineCharacters = 250;

// What has to be installed before text can be converted, as a sentence to
// show the user; nothing when the program, dictionary and voice are there.
std::optional<std::string> missing_analysis(const TextAnalyser& analyser = {});

// UTF-8 text, one or more lines, to notation in UTF-8 (one line of notation
// for each line of text that holds something to say). Each line is analysed
// on its own, as the saver's lines are separate sentences, after it has been
// made ready for reading (text_normalisation.h).
// Told before each line is analysed how many lines are done out of how many
// hold something to say, and once more at the end; returning false stops the
// conversion, which then fails with 「変換を止めました」.
using ConversionProgress = std::function<bool(std::size_t done, std::size_t total)>;

Result<std::string> convert_to_notation(std::string_view text, const TextAnalyser& analyser = {},
                                        const ConversionProgress& progress = {});

// Runs open_jtalk on one line of text and returns the trace it wrote.
Result<std::string> analyse_line(std::string_view line, const TextAnalyser& analyser = {});

// For the signal handler of a program that converts: ends the child of the
// conversion under way and removes its temporary folder. Only
// async-signal-safe calls.
void abandon_conversion_on_signal() noexcept;

// The notation for one line, read from the trace open_jtalk wrote for it
// (the sections "[Text analysis result]" and "[Output label]").
Result<std::string> notation_from_trace(std::string_view trace);

// The symbols of a trace that the analysis could not read (it made pauses of
// them), as the trace writes them.
std::vector<std::string> unreadable_words(std::string_view trace);

}  // namespace mirupon::speech
