#ifndef QRX2_TEST_TEMPDIR_H
#define QRX2_TEST_TEMPDIR_H

// A fresh scratch folder for one test, removed with everything in it afterwards.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace QRX2 {
namespace test {

#ifdef _WIN32
const char SEP = '\\';
#else
const char SEP = '/';
#endif

class TempDir {
public:
    TempDir() {
        static std::atomic<int> serial{0};
#ifdef _WIN32
        long pid = static_cast<long>(GetCurrentProcessId());
#else
        long pid = static_cast<long>(getpid());
#endif
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0;; ++attempt) {
            std::filesystem::path p = base / ("qrx2test-" + std::to_string(pid) + "-" +
                                              std::to_string(serial++));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                root = p;
                break;
            }
            if (attempt > 1000)
                throw std::runtime_error("no scratch folder");
        }
        text = root.string();
        if (text.empty() || text.back() != SEP)
            text += SEP;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder with its trailing separator.
    const std::string& path() const { return text; }
    // A path inside the folder; `relative` may use '\\' or '/' and is given native separators.
    std::string file(const std::string& relative) const {
        std::string r = relative;
        for (char& c : r)
            if (c == '\\' || c == '/')
                c = SEP;
        return text + r;
    }

    // Writes bytes to a file inside the folder (creating parent folders); answers its path.
    std::string put(const std::string& relative, const std::string& bytes) const {
        std::string p = file(relative);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    }

private:
    std::filesystem::path root;
    std::string text;
};

} // namespace test
} // namespace QRX2

#endif
