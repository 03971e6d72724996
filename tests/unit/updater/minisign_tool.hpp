#pragma once
// Test support: temporary folders, files, and signatures made by the real
// minisign program with a key generated at test time.

#include <fcntl.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo::testing {

class TempDir {
  public:
    TempDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Runs a program to its end, its output discarded; answers the exit code.
inline int run_quietly(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A minisign key pair made by minisign itself, without a password.
class MinisignKey {
  public:
    MinisignKey(const TempDir& dir, const std::string& name)
        : public_file_(dir / (name + ".pub")), secret_file_(dir / (name + ".key")) {
        if (run_quietly({"minisign", "-G", "-W", "-f", "-p", public_file_, "-s", secret_file_}) !=
            0) {
            throw std::runtime_error("minisign -G failed");
        }
    }

    // The public key in the updater's form: base64 of the key file's text.
    std::string pubkey() const { return base64(read_file(public_file_)); }
    std::string public_file_text() const { return read_file(public_file_); }
    // The secret key's file, as a release step takes it.
    const std::string& secret_file() const { return secret_file_; }

    // Signs `file` with `trusted_comment`; answers the signature file's text.
    std::string sign_text(const std::string& file, const std::string& trusted_comment,
                          bool legacy = false) const {
        std::string signature = file + ".minisig";
        std::vector<std::string> argv = {"minisign", "-S",      "-s", secret_file_,   "-m", file,
                                         "-x",       signature, "-t", trusted_comment};
        if (legacy) argv.push_back("-l");
        if (run_quietly(argv) != 0) throw std::runtime_error("minisign -S failed");
        return read_file(signature);
    }
    // A release's signature of `file` as the installer of `version`, in the
    // manifest's form (base64 of the signature file): the trusted comment
    // names the version as its one "version:" token.
    std::string sign(const std::string& file, const std::string& version,
                     bool legacy = false) const {
        return base64(sign_text(file, release_comment(version), legacy));
    }
    static std::string release_comment(const std::string& version) {
        return "timestamp:1765000000 file:tarvo-installer-" + version + ".run version:" + version;
    }

  private:
    std::string public_file_;
    std::string secret_file_;
};

}  // namespace tarvo::testing
