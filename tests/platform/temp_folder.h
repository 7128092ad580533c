// A fresh folder under the temporary folder, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pw_system.h"

class TempFolder {
public:
  TempFolder() {
    std::string tmpl = GetTempFolder() + "pwtest-XXXXXX";
    // mkdtemp overwrites the six X's in place, hence the writable data() buffer; afterwards tmpl
    // names the folder that now exists.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fPath = tmpl + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, so it does not throw out of the
    // destructor.
    std::filesystem::remove_all(fPath, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Folder with trailing "/".
  const std::string& Path() const { return fPath; }
  std::string File(const std::string& name, const std::string& content = "x") const {
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // the caller gets the path.
    std::ofstream(fPath + name, std::ios::binary) << content;
    return fPath + name;
  }
  std::string Folder(const std::string& name) const {
    std::filesystem::create_directory(fPath + name);
    return fPath + name;
  }

private:
  std::string fPath;
};
