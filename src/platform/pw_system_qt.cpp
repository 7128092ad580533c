// System services that need Qt: the folder dialog, the image-codec inventory and digests.
#include <QApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QThread>

#include "platform/pw_system.h"

// Folder is both input and output: it chooses where the dialog starts and is overwritten only
// after a choice, so a refusal or a cancel leaves the caller's value as it was.
bool PlatformBrowseForFolder(const std::string& Caption, std::string& Folder) {
  // Widgets exist only in a widget application and only on its thread.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return false;
  const QString initial =
      DirectoryExists(Folder) ? QString::fromStdString(Folder) : QDir::homePath();
  const QString chosen = QFileDialog::getExistingDirectory(
      QApplication::activeWindow(), QString::fromStdString(Caption), initial,
      QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return false;
  Folder = chosen.toStdString();
  return true;
}

bool PlatformCanDecodeJpeg() {
  // The static's initialiser runs once, even when threads race to it, so a plugin installed later
  // goes unnoticed until restart.
  static const bool canDecode = [] {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return formats.contains("jpeg") || formats.contains("jpg");
  }();
  return canDecode;
}

bool PlatformHasGuiApplication() {
  // The cast gives null both for no application and for a plain QCoreApplication; a QApplication
  // passes, being derived from QGuiApplication.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

std::string PWMd5Hex(const std::string& Data) {
  // The view carries an explicit length, so zero bytes inside Data are hashed too.
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(Data.data(), static_cast<qsizetype>(Data.size())), QCryptographicHash::Md5);
  return digest.toHex().toStdString();
}
