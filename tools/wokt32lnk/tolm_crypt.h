// The encrypting file writer of the wdnl download file: salt, pass-phrase verifier, data
// encrypted with AES in counter mode, and a 10-byte HMAC-SHA1 authentication code; with the two
// primitives it is built from.
#pragma once

#include "tools/wokt32lnk/tolm_write.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace wokt32lnk {

// PBKDF2-HMAC-SHA1 of passPhrase and salt into out; false when it cannot be computed.
bool pbkdf2HmacSha1(std::span<const std::uint8_t> passPhrase, std::span<const std::uint8_t> salt, int iterations,
                    std::span<std::uint8_t> out);

// AES keystream whose block n (from 1) is the encryption of a counter block holding n as a
// little-endian 64-bit number in bytes 0-7 and zeros in bytes 8-15.
class AesCounterStream {
public:
    // key of 16, 24 or 32 bytes; ok() tells whether the cipher could be set up.
    explicit AesCounterStream(std::span<const std::uint8_t> key);
    ~AesCounterStream();
    AesCounterStream(const AesCounterStream&) = delete;
    AesCounterStream& operator=(const AesCounterStream&) = delete;

    bool ok() const { return ok_; }
    // XORs the next n keystream bytes into bytes; the position carries over between calls.
    void apply(std::uint8_t* bytes, std::size_t n);
    // One AES block, for checking the cipher itself.
    bool encryptBlock(const std::uint8_t* in, std::uint8_t* out);

private:
    struct State;
    std::unique_ptr<State> state_;
    bool ok_ = false;
};

class CTOLM_CryptFileWrite : public CTOLM_FileWrite {
public:
    static constexpr int kIterations = 1000;  // PBKDF2-HMAC-SHA1 rounds
    static constexpr std::size_t kTagBytes = 10;
    static constexpr std::size_t kVerifierBytes = 2;
    static constexpr std::size_t kMaxPassPhrase = 128;

    // Creates fileName and starts the encryption with passPhrase (1 to 128 bytes, none 0); when
    // that fails the writer is not open and errorCode says why.
    CTOLM_CryptFileWrite(const std::string& fileName, std::span<const std::uint8_t> passPhrase, bool replace = true);
    // Wipes the keys; a writer that was not closed leaves no file and no authentication code.
    ~CTOLM_CryptFileWrite() override;

    // Encrypts and authenticates the buffered bytes, then writes them.
    std::int32_t flush() override;
    // Ends the encryption and appends the authentication code (none when a write failed before:
    // the file is then removed at close).
    std::int32_t finish() override;

    // keyMode 1, 2 or 3 (AES-128, -192, -256) for a pass phrase of that length; 0 when invalid.
    static int keyModeFor(std::size_t passPhraseLength);
    static std::size_t saltBytes(int keyMode) { return 4 * static_cast<std::size_t>(keyMode) + 4; }
    static std::size_t keyBytes(int keyMode) { return 8 * static_cast<std::size_t>(keyMode) + 8; }

private:
    struct Mac;
    void begin(std::span<const std::uint8_t> passPhrase);
    void wipe();

    std::unique_ptr<AesCounterStream> cipher_;
    std::unique_ptr<Mac> mac_;
    bool active_ = false;  // written bytes are encrypted
};

}  // namespace wokt32lnk
