/// \file
/// The debug log: why a failure that the library turned into a flag, a false result or a
/// quiet fallback happened, for whoever investigates it.
///
/// The log is off unless the environment variable PIXWELL_DEBUG is set to a value other than
/// "" and "0" when the log is first used; then every record is one line on stderr,
/// "pixwell: <component>: <reason>". It adds nothing to what callers see: a component that
/// swallows a failure also keeps the reason where its owner can read it (its LastError or the
/// like); the log only shows it too.
///
/// Every function here may be called from any thread, and none of them raises.
#pragma once

#include <string>
#include <string_view>

/// Whether records are written (PIXWELL_DEBUG, read on the first use of the log).
bool PWDebugLogEnabled() noexcept;

/// Reads PIXWELL_DEBUG again, for a program or a test that sets it after the log's first use.
void PWDebugLogReadEnvironment() noexcept;

/// Writes "pixwell: Component: Reason" as one line to stderr when the log is on; lines written
/// from several threads at once never mix.
void PWDebugLog(std::string_view Component, std::string_view Reason) noexcept;

/// For a handler that must not let an exception out: the text of the exception being handled
/// (what(), or the class name for anything that is not an exception object, as
/// ExceptionMessageOf gives it), also written to the debug log under Component. Call it inside
/// the catch block, then keep the text where the owner reads failures. Empty only when there is
/// no memory left for the text, or outside a handler.
std::string PWCaughtReason(std::string_view Component) noexcept;

/// PWCaughtReason for a caller's optional reason text: the caught reason goes into *Into when
/// Into is given and still empty (the first failure is the one kept); it is logged either way.
void PWKeepCaughtReason(std::string_view Component, std::string* Into) noexcept;
