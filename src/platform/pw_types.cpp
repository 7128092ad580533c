// System colours: the application palette when a GUI application runs, else the light theme.
#include "platform/pw_types.h"

#include "platform/pw_graphics_qt.h"

#include <QGuiApplication>
#include <QPalette>

#include <iterator>

namespace {

thread_local const QPalette* tPaintPalette = nullptr;

// The platform's stock light-theme values, by system colour index.
constexpr uint32_t kLightTheme[31] = {
    0xC8C8C8,  // scroll bar
    0x000000,  // background
    0x99B4D1,  // active caption
    0xBFCDDB,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xF4F7FC,  // inactive border
    0xABABAB,  // application work space
    0x0078D7,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3-D dark shadow
    0xE3E3E3,  // 3-D light
    0x000000,  // info text
    0xFFFFE1,  // info background
    0x000000,  // (unused index)
    0x0066CC,  // hot light
    0xB9D1EA,  // gradient active caption
    0xD7E4F2,  // gradient inactive caption
    0x3399FF,  // menu highlight
    0xF0F0F0,  // menu bar
};

TColor FromRgbHex(uint32_t rgb) {
  return RGBToColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                    static_cast<uint8_t>(rgb));
}

TColor FromQColor(const QColor& c) {
  return RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                    static_cast<uint8_t>(c.blue()));
}

// Palette role for the system colours the palette knows; caption and border colours have no
// counterpart and keep the stock values.
bool PaletteColor(int index, TColor& out) {
  if (!tPaintPalette && !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QPalette pal = tPaintPalette ? *tPaintPalette : QGuiApplication::palette();
  QColor c;
  switch (index) {
    case 4: case 30: c = pal.color(QPalette::Window); break;
    case 5: c = pal.color(QPalette::Base); break;
    case 7: case 8: c = pal.color(QPalette::WindowText); break;
    case 13: case 29: c = pal.color(QPalette::Highlight); break;
    case 14: c = pal.color(QPalette::HighlightedText); break;
    case 15: c = pal.color(QPalette::Button); break;
    case 16: c = pal.color(QPalette::Dark); break;
    case 17: c = pal.color(QPalette::Disabled, QPalette::Text); break;
    case 18: c = pal.color(QPalette::ButtonText); break;
    case 20: c = pal.color(QPalette::Light); break;
    case 21: c = pal.color(QPalette::Shadow); break;
    case 22: c = pal.color(QPalette::Midlight); break;
    case 23: c = pal.color(QPalette::ToolTipText); break;
    case 24: c = pal.color(QPalette::ToolTipBase); break;
    case 26: c = pal.color(QPalette::Link); break;
    default: return false;
  }
  out = FromQColor(c);
  return true;
}

}  // namespace

PWPaletteScope::PWPaletteScope(const QPalette& Palette) : fPrevious(tPaintPalette) {
  tPaintPalette = &Palette;
}

PWPaletteScope::~PWPaletteScope() { tPaintPalette = fPrevious; }

TColor ColorToRGB(TColor c) {
  if (c >= 0) return c;
  const int index = c & 0xFF;
  if (index >= static_cast<int>(std::size(kLightTheme))) return clBlack;
  TColor fromPalette;
  if (PaletteColor(index, fromPalette)) return fromPalette;
  return FromRgbHex(kLightTheme[index]);
}
