// ferrolin-helpc: compiles the help source files into the help file.
//
//   ferrolin-helpc -o FERRHELP.HLP help/*.txt
//
// Exit code 0 when the file was written, 1 on a mistake in the source (each one reported
// with its file and line) or when the file cannot be written, 2 on wrong usage.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "helpcompiler.h"

namespace {

int usage() {
  std::cerr << "usage: ferrolin-helpc -o OUTPUT SOURCE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      inputs.push_back(a);
    }
  }
  if (output.empty() || inputs.empty()) return usage();

  std::vector<ferrolin::helpc::SourceFile> sources;
  for (const auto& in : inputs) {
    std::ifstream f(in, std::ios::binary);
    if (!f) {
      std::cerr << in << ": cannot be read\n";
      return 1;
    }
    std::ostringstream text;
    text << f.rdbuf();
    sources.push_back({in, text.str()});
  }
  auto result = ferrolin::helpc::compileHelp(sources);
  if (!result.ok()) {
    for (const auto& e : result.errors) std::cerr << e << "\n";
    std::cerr << result.errors.size() << " error(s); " << output << " not written\n";
    return 1;
  }
  // Written beside the target and renamed, so a failed run never leaves half a file.
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.bytes.data()),
              static_cast<std::streamsize>(result.bytes.size()));
    if (!out.flush()) {
      std::cerr << temp << ": cannot be written\n";
      std::remove(temp.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    std::cerr << output << ": " << ec.message() << "\n";
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
