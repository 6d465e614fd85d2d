// The names the desktop program's floors post and call to each other: the
// notifications that cross from one floor to another, and the operations one
// floor calls by name on objects of another. Each is declared once, here, so
// a misspelt name fails to compile instead of never arriving. Names that are
// sent to the helper program keep their exact text.
#pragma once

// Every change a user makes to a card, a row or a page; the screen starts
// (or restarts) its two-second save.
inline constexpr const char* kSyncSheetChanged = "SyncSheetChanged";
// To the helper program, on the distributed center: a task changed.
inline constexpr const char* kTaskChangedNotification = "com.orvandel.Brindlet.taskChanged";
// Posted by the screen with "task" (a row's identifier): the rows of the
// open sheet look for it.
inline constexpr const char* kLocateTaskNotification = "TTask.Locate";
// Posted by the screen when the displays changed.
inline constexpr const char* kMonitorsChangedNotification = "TScreen.MonitorsChanged";
// Posted when the program comes to the front: dates shown relative to today
// are drawn again.
inline constexpr const char* kUpdateDatesNotification = "TDateTimer.UpdateDates";
// Posted by the preferences: the text colour, the sheet folder (with "file"),
// the desktop picture.
inline constexpr const char* kTextColorChangedNotification = "TPreferences.TextColorChanged";
inline constexpr const char* kSheetFolderChangedNotification = "TPreferences.ProjectFolderChanged";
inline constexpr const char* kBackgroundChangedNotification = "TPreference.BackgroundChanged";
// Posted by the font panels and the colour picker.
inline constexpr const char* kListFontChangedNotification = "TFontPanel.ListFontChanged";
inline constexpr const char* kTitleFontChangedNotification = "TFontPanel.TitleFontChanged";
inline constexpr const char* kTabFontChangedNotification = "TFontPanel.TabFontChanged";
inline constexpr const char* kColorChangedNotification = "TColorPicker.ColorChanged";
// Posted by cards: a tab took the focus; every card draws its face again.
inline constexpr const char* kTabFocusChangedNotification = "TCard.tabFocusChanged";
inline constexpr const char* kUpdateCardsNotification = "TCard.updateCards";
// Posted by the desktop window when it changes its level.
inline constexpr const char* kPlacingOverDesktopNotification = "TMainWindow.PlacingOverDesktop";
// Posted by the reader as it closes, with the card it showed under "card".
inline constexpr const char* kReaderExitingNotification = "TReader.exiting";

// To the helper program, on the distributed center: the open sheet was saved.
inline constexpr const char* kSheetSavedNotification = "com.orvandel.Brindlet.sheetSaved";

// Called by name: on a card, to ask the user and close it; on the screen, to
// draw the strip's thumbnail again, to clear the cards, and as the new-sheet
// dialog's action; on a task-list card, to add a row at the insertion point.
inline constexpr const char* kAskCloseMethod = "AskClose";
inline constexpr const char* kUpdateImageMethod = "UpdateImage";
inline constexpr const char* kClearCardsMethod = "ClearCards";
inline constexpr const char* kHandleNewSheetMethod = "HandleNewSheet";
// On the screen, by the sheet strip, with the cell whose sheet it opens.
inline constexpr const char* kLoadSheetCellMethod = "LoadSheetCell";
inline constexpr const char* kAddTaskMethod = "AddTask";
// The close question's answer, called on the question by name.
inline constexpr const char* kCloseCardMethod = "CloseCard";
// The close question's second way to close (the calendar card's "delete the
// calendar too").
inline constexpr const char* kCloseCardOtherMethod = "CloseCardOther";
