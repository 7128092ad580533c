/// \file
/// Message boxes, the application's exception box and the assertion failure.
///
/// Every box goes through one replaceable hook, so tests record and answer them instead of
/// blocking on a modal window; without a hook the platform's message box is shown (modal, on the
/// user-interface thread).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/pw_controls.h"  // MB_OK and MB_ICONWARNING, shared with MessageBeep
#include "platform/pw_types.h"

// Buttons and icons of MessageBox (the platform's flag values). One button set (MB_OK from
// platform/pw_controls.h, MB_OKCANCEL, MB_YESNO) is combined with one icon.
constexpr uint32_t MB_OKCANCEL = 0x01;  ///< buttons OK and Cancel
constexpr uint32_t MB_YESNO = 0x04;  ///< buttons Yes and No
constexpr uint32_t MB_ICONERROR = 0x10;  ///< the error icon; also MB_ICONSTOP
constexpr uint32_t MB_ICONSTOP = 0x10;  ///< the error icon; also MB_ICONERROR
constexpr uint32_t MB_ICONQUESTION = 0x20;  ///< the question icon
constexpr uint32_t MB_ICONINFORMATION = 0x40;  ///< the information icon
constexpr uint32_t MB_ICONMASK = 0xF0;  ///< the icon bits of a flag value
constexpr uint32_t MB_TYPEMASK = 0x0F;  ///< the button-set bits of a flag value

// The button the user chose (the result of MessageBox and of a TMessageBoxHook).
constexpr int IDOK = 1;  ///< OK
constexpr int IDCANCEL = 2;  ///< Cancel, the box closed, or no box could be shown
constexpr int IDYES = 6;  ///< Yes
constexpr int IDNO = 7;  ///< No

/// One message box as MessageBox hands it to the hook.
struct TMessageBoxRequest {
  TWinControl* Owner = nullptr;  ///< nullptr: no owner window
  std::string Text;  ///< the message
  std::string Caption;  ///< the box's title
  uint32_t Flags = MB_OK;  ///< button set and icon (MB_ constants)
};

/// Tests answer the boxes: the hook returns the button. An empty hook restores the platform's box.
using TMessageBoxHook = std::function<int(const TMessageBoxRequest& Request)>;
/// Installs Hook for every later box (any thread may call it; the hook then runs on the thread
/// that shows the box). An empty Hook restores the platform's box.
void SetMessageBoxHook(TMessageBoxHook Hook);

/// Shows a modal message box and returns the button chosen (IDOK, IDCANCEL, IDYES, IDNO).
/// Owner is the window the box belongs to (nullptr: none), Flags one button set and one icon.
/// With a hook installed, the hook answers instead, on the calling thread. The platform's box
/// is shown only on the user-interface thread; elsewhere the result is IDCANCEL, as it is when
/// the box is closed without a choice.
int MessageBox(TWinControl* Owner, const std::string& Text, const std::string& Caption,
               uint32_t Flags);

/// The application's standard exception box: the exception's message (what()), with the
/// application's title as caption ("Pixwell" when it has none), the OK button and the error icon.
void ApplicationShowException(const std::exception& E);
/// What the message loop does with an exception that escaped an event handler: the exception
/// box for an exception object, a box with the class name for anything else. A null E is
/// ignored.
void ApplicationHandleException(std::exception_ptr E);
/// Runs Handler, sending anything it raises to ApplicationHandleException (event handlers called
/// from the platform's message loop must not let exceptions through it).
void RunGuarded(const std::function<void()>& Handler);

/// A failed assertion (raised by PWAssert and PW_ASSERT).
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};
/// Raises EAssertionFailed ("Assertion failure (file, line n)") when Condition is false.
void PWAssert(bool Condition, const char* File, int Line);
/// Checks cond and raises EAssertionFailed naming this source file and line when it is false.
#define PW_ASSERT(cond) PWAssert(static_cast<bool>(cond), __FILE__, __LINE__)
