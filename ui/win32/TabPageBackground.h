#ifndef QRX2_TABPAGEBACKGROUND_H
#define QRX2_TABPAGEBACKGROUND_H

// Windows only. A dialog whose controls lie on a tab control's body without being its children
// (they are the dialog's, beside the tab control, as the installer dialog's rows, hint and
// picture are). Left alone, each such control paints its background in the dialog's colour and
// sits in a box of that colour on the tab's page, which a visual style paints in a colour of its
// own (white, where the dialog is grey). These two give every control the background of what
// lies behind it: the tab's page on the tab's body, the dialog's colour elsewhere.
//
// The page is the visual style's tab pane while the tab control is drawn with one (uxtheme,
// loaded at run time: ThemeLibrary.h), and the plain face colour in which a tab control without
// visual styles paints its body otherwise.

#include <windows.h>

namespace QRX2 {

// WM_CTLCOLORSTATIC and WM_CTLCOLORBTN: for a control whose middle lies on the tab's body, the
// brush the control fills its background with, the page already painted behind it into dc where
// a visual style draws it; null for a control elsewhere, which keeps the dialog's own colour.
HBRUSH pageBrushFor(HWND tabs, HWND control, HDC dc);

// WM_ERASEBKGND: the dialog's colour, and the tab's page over the tab's body. This is also what
// a themed control asks of the dialog for the background of its transparent parts
// (DrawThemeParentBackground moves dc's origin to the dialog's for that).
void eraseDialog(HWND dialog, HWND tabs, HDC dc);

} // namespace QRX2

#endif
