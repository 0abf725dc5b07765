#pragma once
// The captions the window's pages are built with, in the current language: every label,
// button and frame, the tabs, the grids' column headers and the items of the fixed lists take
// their text from the section "Window" of the language file, under a key named after the
// control ("Program_flash", "ModDataGrid_Col1", "RzPageControl2_Tab3", "UPSTR_Item5", a menu's
// action by its own name, and for an unnamed button "<its parent>_Item<n>"). A control whose key
// the file lacks keeps the text the page was built with (Russian).
class QWidget;

namespace kmx
{
class LanguageFile;
}

void applyWindowTexts(QWidget& root, const kmx::LanguageFile& lang);
