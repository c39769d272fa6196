/*
 * Fills KeyEventFacts from a Qt key event: press or release, auto-repeat, the native scan code as
 * the X keycode, the native virtual key as the keysym, and the Alt and Ctrl state. When the native
 * virtual key is 0, keysymOfQtKey derives a keysym from Qt's key code and modifiers. It tries
 * function keys, keypad keys, the fixed table, letters and Latin-1 codes, in that order, and the
 * first match wins.
 */
#include "platform/ui/KeyEventsQt.h"

#include <QKeyEvent>

namespace plat {

namespace {

struct QtKeyRow {
    int qtKey;
    std::uint32_t keysym;
};

// Keys whose Qt code is not their keysym's character.
constexpr QtKeyRow kQtKeys[] = {
    {Qt::Key_Escape, 0xff1b}, {Qt::Key_Tab, 0xff09}, {Qt::Key_Backtab, 0xff09}, {Qt::Key_Backspace, 0xff08},
    {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff8d}, {Qt::Key_Insert, 0xff63}, {Qt::Key_Delete, 0xffff},
    {Qt::Key_Pause, 0xff13}, {Qt::Key_Print, 0xff61}, {Qt::Key_Clear, 0xff0b}, {Qt::Key_Home, 0xff50},
    {Qt::Key_End, 0xff57}, {Qt::Key_Left, 0xff51}, {Qt::Key_Up, 0xff52}, {Qt::Key_Right, 0xff53},
    {Qt::Key_Down, 0xff54}, {Qt::Key_PageUp, 0xff55}, {Qt::Key_PageDown, 0xff56}, {Qt::Key_Shift, 0xffe1},
    {Qt::Key_Control, 0xffe3}, {Qt::Key_Alt, 0xffe9}, {Qt::Key_AltGr, 0xfe03}, {Qt::Key_Meta, 0xffeb},
    {Qt::Key_Super_L, 0xffeb}, {Qt::Key_Super_R, 0xffec}, {Qt::Key_Menu, 0xff67}, {Qt::Key_CapsLock, 0xffe5},
    {Qt::Key_NumLock, 0xff7f}, {Qt::Key_ScrollLock, 0xff14}, {Qt::Key_Henkan, 0xff23}, {Qt::Key_Muhenkan, 0xff22},
    {Qt::Key_Hiragana_Katakana, 0xff27}, {Qt::Key_Zenkaku_Hankaku, 0xff2a}, {Qt::Key_Eisu_toggle, 0xff30},
    {Qt::Key_Kanji, 0xff21}, {Qt::Key_yen, 0xa5},
};

std::uint32_t keysymOfQtKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Qt's F1 to F24 codes are contiguous, so they map onto contiguous keysyms from the base; F3
    // gives base + 2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0xffbe + static_cast<std::uint32_t>(key - Qt::Key_F1);
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Keypad digits get their own range; a main-row digit has no keypad flag and passes through at
    // the end as its character.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return 0xffb0 + static_cast<std::uint32_t>(key - Qt::Key_0);
    // The keypad checks come before the table because it would give these keys their main-block
    // keysyms.
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk: return 0xffaa;
        case Qt::Key_Plus: return 0xffab;
        case Qt::Key_Minus: return 0xffad;
        case Qt::Key_Period: return 0xffae;
        case Qt::Key_Slash: return 0xffaf;
        case Qt::Key_Home: return 0xff95;
        case Qt::Key_Left: return 0xff96;
        case Qt::Key_Up: return 0xff97;
        case Qt::Key_Right: return 0xff98;
        case Qt::Key_Down: return 0xff99;
        case Qt::Key_PageUp: return 0xff9a;
        case Qt::Key_PageDown: return 0xff9b;
        case Qt::Key_End: return 0xff9c;
        case Qt::Key_Clear: return 0xff9d;
        case Qt::Key_Insert: return 0xff9e;
        case Qt::Key_Delete: return 0xff9f;
        default: break;
        }
    }
    // Linear search; Meta and Super_L share a keysym, as do Tab and Backtab.
    for (const QtKeyRow& row : kQtKeys)
        if (row.qtKey == key)
            return row.keysym;
    // Letters are always lowercase keysyms whatever Shift does: Key_C gives 'c'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint32_t>('a' + (key - Qt::Key_A));
    if (key >= 0x20 && key < 0x100)
        return static_cast<std::uint32_t>(key);
    // 0 means no keysym; with no scan code either, TranslateKeyEvent finds no key and produces no
    // message.
    return 0;
}

} // namespace

KeyEventFacts FactsFromQKeyEvent(const QKeyEvent& event)
{
    KeyEventFacts facts;
    // Any event type other than KeyPress counts as a release.
    facts.press = event.type() == QEvent::KeyPress;
    facts.autoRepeat = event.isAutoRepeat();
    // TranslateKeyEvent uses this only when it is above 8, so a platform reporting 0 gives no scan
    // code.
    facts.xKeycode = event.nativeScanCode();
    facts.keysym = event.nativeVirtualKey();
    if (facts.keysym == 0)
        facts.keysym = keysymOfQtKey(event.key(), event.modifiers());
    facts.altHeld = event.modifiers().testFlag(Qt::AltModifier);
    facts.ctrlHeld = event.modifiers().testFlag(Qt::ControlModifier);
    return facts;
}

} // namespace plat
