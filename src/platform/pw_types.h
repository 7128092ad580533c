/// \file
/// Basic platform types: objects, geometry, colours, events and exceptions.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

/// Root of every polymorphic library object; lets `Assign`-style operations take "any object".
class TObject {
public:
  virtual ~TObject() = default;
};

/// A point in pixels (y grows downwards).
struct TPoint {
  int X = 0;  ///< column
  int Y = 0;  ///< row
  /// Member-wise equality.
  bool operator==(const TPoint&) const = default;
};

/// A size in pixels.
struct TSize {
  int cx = 0;  ///< width
  int cy = 0;  ///< height
  /// Member-wise equality.
  bool operator==(const TSize&) const = default;
};

/// A rectangle in pixels: columns Left .. Right - 1 and rows Top .. Bottom - 1 (Right and
/// Bottom are exclusive). Nothing normalises it; Width and Height are negative when the edges
/// are swapped.
struct TRect {
  int Left = 0;    ///< first column
  int Top = 0;     ///< first row
  int Right = 0;   ///< column after the last one
  int Bottom = 0;  ///< row after the last one
  /// Right - Left.
  int Width() const { return Right - Left; }
  /// Bottom - Top.
  int Height() const { return Bottom - Top; }
  /// Member-wise equality.
  bool operator==(const TRect&) const = default;
};

/// The rectangle with edges l, t, r and b.
inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }
/// The point (x, y).
inline TPoint Point(int x, int y) { return TPoint{x, y}; }

/// Platform colour value: red in the low byte. Values with the high byte 0xFF are system colours
/// (index in the low byte), resolved to RGB by ColorToRGB.
using TColor = int32_t;

/// Marks a system colour: or it with the system colour index.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBlack = 0x000000;  ///< black
constexpr TColor clMaroon = 0x000080;  ///< maroon (dark red)
constexpr TColor clGreen = 0x008000;  ///< green (dark)
constexpr TColor clOlive = 0x008080;  ///< olive
constexpr TColor clNavy = 0x800000;  ///< navy (dark blue)
constexpr TColor clPurple = 0x800080;  ///< purple
constexpr TColor clTeal = 0x808000;  ///< teal
constexpr TColor clGray = 0x808080;  ///< gray (50 %)
constexpr TColor clSilver = 0xC0C0C0;  ///< silver (light gray)
constexpr TColor clRed = 0x0000FF;  ///< red
constexpr TColor clLime = 0x00FF00;  ///< lime (bright green)
constexpr TColor clYellow = 0x00FFFF;  ///< yellow
constexpr TColor clBlue = 0xFF0000;  ///< blue
constexpr TColor clFuchsia = 0xFF00FF;  ///< fuchsia (magenta)
constexpr TColor clAqua = 0xFFFF00;  ///< aqua (cyan)
constexpr TColor clWhite = 0xFFFFFF;  ///< white
constexpr TColor clNone = 0x1FFFFFFF;  ///< no colour (clear pen or brush; pixel outside)
constexpr TColor clDefault = 0x20000000;  ///< the default colour of the context

// System colours (system colour index | clSystemColor), resolved by ColorToRGB.
constexpr TColor clScrollBar = clSystemColor | 0;  ///< scroll bar background
constexpr TColor clBackground = clSystemColor | 1;  ///< desktop background
constexpr TColor clActiveCaption = clSystemColor | 2;  ///< title bar of the active window
constexpr TColor clInactiveCaption = clSystemColor | 3;  ///< title bar of inactive windows
constexpr TColor clMenu = clSystemColor | 4;  ///< menu background
constexpr TColor clWindow = clSystemColor | 5;  ///< window (text area) background
constexpr TColor clWindowFrame = clSystemColor | 6;  ///< window frame
constexpr TColor clMenuText = clSystemColor | 7;  ///< menu text
constexpr TColor clWindowText = clSystemColor | 8;  ///< window text
constexpr TColor clCaptionText = clSystemColor | 9;  ///< title bar text
constexpr TColor clActiveBorder = clSystemColor | 10;  ///< border of the active window
constexpr TColor clInactiveBorder = clSystemColor | 11;  ///< border of inactive windows
constexpr TColor clAppWorkSpace = clSystemColor | 12;  ///< background of multiple-document areas
constexpr TColor clHighlight = clSystemColor | 13;  ///< selection background
constexpr TColor clHighlightText = clSystemColor | 14;  ///< selected text
constexpr TColor clBtnFace = clSystemColor | 15;  ///< face of buttons and dialogs
constexpr TColor clBtnShadow = clSystemColor | 16;  ///< shadow edge of buttons
constexpr TColor clGrayText = clSystemColor | 17;  ///< disabled text
constexpr TColor clBtnText = clSystemColor | 18;  ///< button text
constexpr TColor clInactiveCaptionText = clSystemColor | 19;  ///< inactive title bar text
constexpr TColor clBtnHighlight = clSystemColor | 20;  ///< lit edge of buttons
constexpr TColor cl3DDkShadow = clSystemColor | 21;  ///< dark shadow of 3-D elements
constexpr TColor cl3DLight = clSystemColor | 22;  ///< light edge of 3-D elements
constexpr TColor clInfoText = clSystemColor | 23;  ///< tooltip text
constexpr TColor clInfoBk = clSystemColor | 24;  ///< tooltip background
constexpr TColor clHotLight = clSystemColor | 26;  ///< hyperlinks and hot-tracked items
constexpr TColor clGradientActiveCaption = clSystemColor | 27;  ///< active title bar gradient end
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;  ///< inactive title bar gradient
constexpr TColor clMenuHighlight = clSystemColor | 29;  ///< highlighted menu item (flat menus)
constexpr TColor clMenuBar = clSystemColor | 30;  ///< menu bar background (flat menus)

/// Resolves system colours to their RGB value (through the application palette when an
/// application exists, else fixed light-theme values). Plain colours are returned unchanged.
TColor ColorToRGB(TColor c);

/// Red component of a plain colour.
inline uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
/// Green component of a plain colour.
inline uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
/// Blue component of a plain colour.
inline uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
/// The plain colour with components r, g and b.
inline TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

/// Platform shortcut value: a key code plus these modifier bits.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;  ///< Shift held
constexpr TShortCut scCtrl = 0x4000;   ///< Ctrl held
constexpr TShortCut scAlt = 0x8000;    ///< Alt held

/// Plain event: Sender is the object that raises it.
using TNotifyEvent = std::function<void(TObject* Sender)>;
/// Progress event: Sender is the object at work, per the percentage done (0 .. 100). It runs on
/// the thread doing the work.
using TPWProgressEvent = std::function<void(TObject* Sender, int per)>;

/// Base of every exception the library and its platform raise.
class Exception : public std::exception {
public:
  /// An exception whose message is msg.
  explicit Exception(std::string msg) : fMessage(std::move(msg)) {}
  /// The message as a C string (valid as long as the exception).
  const char* what() const noexcept override { return fMessage.c_str(); }
  /// The message.
  const std::string& Message() const { return fMessage; }

private:
  std::string fMessage;
};

/// Raised by the library's components for requests they cannot carry out (an invalid size, no
/// memory for a bitmap, a canvas that cannot be created); the message says which.
class EPWException : public Exception {
public:
  using Exception::Exception;
};

/// Raised inside the JPEG decoder when the data cannot be decoded ("Unsupported JPEG process
/// (#n)" and the like); the JPEG reader catches it and reports the failure.
class EPWJpegException : public EPWException {
public:
  using EPWException::EPWException;
};

/// Stream errors: the file could not be opened or created, or a read/write fell short.
class EStreamError : public Exception {
public:
  using Exception::Exception;
};
/// A file could not be opened ("Cannot open file \"name\". reason").
class EFOpenError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
/// A file could not be created ("Cannot create file \"name\". reason").
class EFCreateError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
/// A read returned fewer bytes than asked ("Stream read error").
class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
/// A write stored fewer bytes than asked ("Stream write error").
class EWriteError : public EStreamError {
public:
  using EStreamError::EStreamError;
};
