#pragma once

class QLineEdit;

// Helps the user to name a file in the path box: while it is empty it says
// what belongs there (a placeholder, which is not text: the box stays
// empty), and as a path is typed it offers the names of the folders and
// files that continue it. The offer is a list beside the box; the box holds
// only what the user typed or picked, so each tick reads the path as it
// stands.
void offerPathCompletion(QLineEdit &pathBox);
