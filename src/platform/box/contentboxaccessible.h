#pragma once

// What assistive technology is told of a content box, which it reads as the
// file's text: the toolkit's own interface would give it the document, with
// a line break at each join between the pieces of a long line
// (linepieces.h), and its offsets and change notices would count the joins.
// This one counts offsets as ContentBox::plainText() does, through the
// pieces of the one line concerned, and takes text entered through it
// through the box mapping, as a paste is. Name, description, role and states
// are the toolkit's, as for any plain text box.
//
// The toolkit tells its changes, caret moves and selections in document
// positions; they are caught on their way out and told in offsets. Nothing
// of this costs anything until a screen reader first asks for the box.
//
// Installs it for every content box; once is enough, and more is harmless.
void installContentBoxAccessibility();
