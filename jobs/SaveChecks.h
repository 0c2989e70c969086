// What the save dialog is given and what it gives back, checked before a
// save does any work.
//
// The suggested name is one the dialog's name field takes as a single file
// name: that field reads a text in double quotes as a list of names ("a"
// "b"), `*`, `?` and brackets as wildcards, a leading `~` as the home folder
// and `/` as a folder, so a song named `it's a "quoted" & weird; name` would
// be saved as `quoted.mp3`. Those characters are left out of the suggestion
// (the others, `'`, `&`, `;`, stay), and its extension is written in lower
// case, as the file types of the dialog give it.
//
// A chosen file in a folder that cannot be written is refused before the
// copy starts, with the system's reason, and the dialog opens again.
//
// Threads: user-interface thread only (the check touches only the file
// system).
#pragma once

#include <string>

// `name` without the characters the save dialog's name field gives a
// meaning of their own (and without control characters); blanks that this leaves at
// either end, or doubled, go too. "song" when nothing is left.
std::string dialogSafeFileName(const std::string& name);

// What a save to `target` would fail on before it wrote anything: "" when
// a file can be made beside it in its folder and it may be replaced, else
// the reason in the system's words ("Permission denied", "Read-only file
// system", "Not a directory").
std::string saveTargetProblem(const std::string& target);

// Where the dialog opens again after a refusal: the chosen file name in the
// deepest folder on its path that exists (the chosen one itself when it
// does), so that the user picks another from there.
std::string pathToOfferAgain(const std::string& chosen);

// What the save says of a target refused by saveTargetProblem.
inline constexpr const char* kMsgCannotSaveThere = "The song cannot be saved as\n%1\n%2.\nChoose another folder.";
