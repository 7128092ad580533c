// Message boxes over QMessageBox, behind the test hook.
#include <QApplication>
#include <QMessageBox>

#include <mutex>

#include "platform/pw_controls.h"
#include "platform/pw_dialogs.h"
#include "platform/pw_thread.h"

namespace {

// Shows message boxes through MessageBox, which hands each request to the installed hook or,
// without one, to QMessageBox. Exceptions caught by RunGuarded go through
// ApplicationHandleException, which picks the text, and end in the same MessageBox call. The hook
// is shared by all threads and is read or replaced only under gHookLock.
std::mutex gHookLock;
TMessageBoxHook gHook;

QMessageBox::Icon IconOf(uint32_t Flags) {
  // The mask drops the button bits: 0x11 (MB_OKCANCEL with MB_ICONERROR) leaves 0x10, so Critical.
  switch (Flags & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

int ShowPlatformBox(const TMessageBoxRequest& R) {
  // Qt widgets may only be used on the user-interface thread; elsewhere even an MB_OK box returns
  // IDCANCEL unseen.
  if (!PWIsGuiThread()) return IDCANCEL;
  QMessageBox box(IconOf(R.Flags), QString::fromStdString(R.Caption),
                  QString::fromStdString(R.Text));
  switch (R.Flags & MB_TYPEMASK) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
  }
}

std::string ApplicationCaption() {
  const std::string& t = Application()->Title();
  return t.empty() ? std::string("Pixwell") : t;
}

}  // namespace

void SetMessageBoxHook(TMessageBoxHook Hook) {
  std::scoped_lock g(gHookLock);
  gHook = std::move(Hook);
}

int MessageBox(TWinControl* Owner, const std::string& Text, const std::string& Caption,
               uint32_t Flags) {
  TMessageBoxRequest r{Owner, Text, Caption, Flags};
  // The hook is copied under the lock and called after its release, so it may call MessageBox or
  // SetMessageBoxHook itself without deadlocking.
  TMessageBoxHook hook;
  {
    std::scoped_lock g(gHookLock);
    hook = gHook;
  }
  if (hook) return hook(r);
  return ShowPlatformBox(r);
}

void ApplicationShowException(const std::exception& E) {
  MessageBox(nullptr, E.what(), ApplicationCaption(), MB_OK | MB_ICONSTOP);
}

void ApplicationHandleException(std::exception_ptr E) {
  if (!E) return;
  try {
    // Rethrowing is how the type behind the pointer is found out.
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    ApplicationShowException(e);
  } catch (...) {
    MessageBox(nullptr, ExceptionClassNameOf(E), ApplicationCaption(), MB_OK | MB_ICONSTOP);
  }
}

void RunGuarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

void PWAssert(bool Condition, const char* File, int Line) {
  if (Condition) return;
  // Throwing lets a failure inside a RunGuarded handler end as a box.
  throw EAssertionFailed("Assertion failure (" + std::string(File) + ", line " +
                         std::to_string(Line) + ")");
}
