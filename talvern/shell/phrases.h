// The phrase table: every text the user interface shows in the instrument's
// language is a phrase id looked up here.
//
// The phrase file ("phrasesc.lng", UTF-8 text) holds all languages side by
// side and the texts of several programs:
//
//   <title line, ignored>
//   <header lines: the line that contains the requested language code (the
//    last such line) names the fallback language as its first word; among
//    them the list of installed languages the menus offer: a line with
//    "L_Macro_Recorder", two more, then one language a line by its two
//    letters, up to a line with "*/" (which must not start the line)>
//   *
//   <entries, each:>
//     <heading line, ignored; an empty one or the end of the file ends the entries>
//     <key line: the programs that use the phrase, matched without case>
//     <language lines: code, one blank, the text; "de =en" gives German the
//      English text of the entry>
//     *
//
// The id of an entry is its ordinal in the file (from 0, entries of other
// programs included); ids 0..604 are read, nothing after them. Blank lines
// inside an entry are skipped; a line keeps at most 254 bytes, the rest of it
// is dropped.
#pragma once

#include "dravisk/model/structs.h"

#include <QString>

#include <cstdint>
#include <string>

inline constexpr uint32_t kMaxPhrases = 605;
inline constexpr std::size_t kMaxPhraseLine = 254;

struct PhraseEntry {
    uint32_t id;
    QString text;
};

// Starts from an empty table and loads one language (the start-up call).
int InitPhrases(const char* code, const char* appKey, const char* dir, const char* file);
// Frees the table and loads the phrases of language `code` whose key line
// names `appKey`, from dir followed by file (an instrument path: "" is the
// current folder). 1 when all 605 entries were read; 0 when the file ended
// earlier or cannot be opened (the table then holds what was read).
int LoadPhrases(const char* code, const char* appKey, const char* dir, const char* file);
// The same from a file of this system (not an instrument path): the shipped
// phrase file for a program that finds none in its data folder.
int InitPhrasesFromFile(const char* code, const char* appKey, const std::string& localPath);
// The text of phrase id; "???" when the table has no such entry, " " when the
// text begins with '_'.
QString GetPhrase(unsigned id);
void FreePhrases();

// The two letters of a language in the phrase file ("en" for English and
// for any language the file has no letters for).
const char* PhraseLanguage(otdr_language code);
