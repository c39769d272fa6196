// A program's surroundings for one test: a fresh folder as its program directory (where its
// INI file is read and written), its resource table, and message boxes written down instead
// of shown. close() puts all of it back, ends the process-wide connection manager the program
// made, and removes the folder.
#pragma once

#include "common/app/Startup.h"
#include "common/net/TcpCom.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace hvtest {

class ProgramSandbox {
public:
    // prefix names the folder (prefix-<random number>) in the temporary directory.
    void open(const std::string& prefix, const plat::ResourceTable& resources)
    {
        dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        hv::programDirectory = dir.string();
        plat::SetResources(&resources);
        plat::SetMessageBoxHook([this](const std::string& text, const std::string&, plat::UINT) {
            boxes.push_back(text);
            return plat::IDOK;
        });
    }

    void close()
    {
        plat::SetMessageBoxHook({});
        plat::SetResources(nullptr);
        hv::CTcpCom::destroyInstance();
        hv::programDirectory.clear();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::vector<std::string> boxes;   // the texts of the message boxes, in order
};

} // namespace hvtest
