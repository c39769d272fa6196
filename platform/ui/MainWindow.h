// The application's main window: the dialog that start-up runs modally for the whole life of
// the program. Other windows find it here (to minimise it, to own their message boxes).
#pragma once

namespace plat {

class CWnd;

// Makes window the main window (nullptr: none). The object must outlive its use here.
void SetMainWindow(CWnd* window);
// The main window, or nullptr when none is set.
CWnd* AfxGetMainWnd();

} // namespace plat
