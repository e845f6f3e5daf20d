#pragma once

// An XP-style look for the push buttons and framed edit boxes of every window of the calling
// thread, present and future (message boxes and the folder chooser included). It subclasses
// and paints; it never changes a control's style, and keyboard and mouse work as before. A
// window it skins keeps its character set (ANSI or Unicode) and its text whole, and a push
// button with an icon or a bitmap keeps the platform's look.

// 1, 2 and 3 switch the skin on in one of three colour schemes (2 is olive green); any other
// value switches it off and gives every restyled control its platform look back.
// While the platform's high-contrast mode is on the skin stays off, whatever the style, and
// windows keep the platform's look: the style is remembered for when the mode ends.
// Yields 1 when the skin is on afterwards, 0 when it is off.
int SetSkinStyle(int style);

// To be called with WM_SETTINGCHANGE and WM_SYSCOLORCHANGE, which reach top-level windows
// only: switches the skin off or back on as the high-contrast mode was switched.
void FollowSystemLook();

// True while the platform's high-contrast mode is on: windows then take the system's colours.
bool HighContrastOn();

// Who answers "is high contrast on?"; nullptr asks the platform. Wine always says no and
// cannot be told otherwise, so the tests answer it themselves.
void SetHighContrastQuery(bool (*query)());
