#pragma once

// The virtual-key codes that 编辑框port reports for a key that goes down, in one place for the
// window that reports them and the handler that compares them. Digits and letters report their
// character codes ('0'..'9', 'A'..'Z'); a key that none of these names reports kNone.
namespace vesprad::keycodes {

inline constexpr int kNone = 0;
inline constexpr int kBackspace = 8;
inline constexpr int kEnter = 13;  // both Enter keys
inline constexpr int kSpace = 32;
inline constexpr int kMinus = 189;   // the main keyboard's minus key, and the keypad's
inline constexpr int kPeriod = 190;  // the main keyboard's point key, and the keypad's
inline constexpr int kSlash = 191;   // the main keyboard's slash key, and the keypad's

}  // namespace vesprad::keycodes
