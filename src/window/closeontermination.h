#pragma once

class FormMain;

// Closes the window, as closing it by hand does but without a question,
// when the system asks the program to end (SIGTERM, SIGHUP, SIGINT).
void closeOnTermination(FormMain &window);
