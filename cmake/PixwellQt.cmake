# The Qt adaptors behind <pixwell/qt.h>: built from src/platform/qt on top of every subsystem
# (they reach the strip, the view and the thumbnail pipeline). moc runs here, on the installed
# header, so a program that includes it needs no moc step for it.
set(PIXWELL_QT_SOURCES
    src/platform/qt/qt.h src/platform/qt/pixwell_qt.cpp src/platform/qt/pixwell_qt_image.cpp)
add_library(pw_qt ${PIXWELL_QT_SOURCES})
set_target_properties(pw_qt PROPERTIES
  AUTOMOC ON EXPORT_NAME qt OUTPUT_NAME pixwell_qt
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
target_link_libraries(pw_qt PUBLIC pw_mview Qt6::Core Qt6::Gui Qt6::Widgets)
add_library(Pixwell::qt ALIAS pw_qt)
