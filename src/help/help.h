// The help viewer: numbered topics of the help file "help.hlp" shown in a
// scrolling window over the current screen.
//
// File format: a topic starts right after its marker word "HelpTopic<n>"
// (a word of its own between blanks or line ends) and runs up to the next
// '|' or the end of the file. Its first shown line is the one after the
// marker's line.
#pragma once

// Shows topic `index` of "help.hlp" in the current folder until Esc, then
// puts back the screen cells, window and colours it found. A missing file
// or topic shows nothing and returns at once.
void help(int index);
