// Encrypting file writer: PBKDF2-HMAC-SHA1 keys, AES with a little-endian block counter,
// HMAC-SHA1 over the encrypted bytes.
#include "tools/wokt32lnk/tolm_crypt.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/random.h>
#include <algorithm>
#include <cerrno>

namespace wokt32lnk {
namespace {

// Fills bytes from the kernel's random source; false when it cannot.
bool randomBytes(std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop goes on with the rest.
        const ssize_t got = getrandom(bytes, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Moves on to the next byte only when the current one wraps to 0: ff 00 becomes 00 01, which is
// 256. Bytes 8-15 are never touched.
void incrementCounter(std::uint8_t* counter) {
    for (int i = 0; i < 8 && ++counter[i] == 0; ++i) {}
}

}  // namespace

bool pbkdf2HmacSha1(std::span<const std::uint8_t> passPhrase, std::span<const std::uint8_t> salt, int iterations,
                    std::span<std::uint8_t> out) {
    return PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char*>(passPhrase.data()), static_cast<int>(passPhrase.size()),
                                  salt.data(), static_cast<int>(salt.size()), iterations, static_cast<int>(out.size()),
                                  out.data()) == 1;
}

// The cipher context with two keystream stores: block keeps the unused bytes of one block between
// calls, batch serves runs of whole blocks within a call.
struct AesCounterStream::State {
    static constexpr std::size_t kBatchBlocks = 256;  // keystream blocks made per cipher call

    EVP_CIPHER_CTX* ctx = nullptr;
    // Starts at zero and is incremented before use, so the first block encrypted is number 1.
    std::array<std::uint8_t, 16> counter{};  // the last counter block used
    std::array<std::uint8_t, 16> block{};    // keystream of a partly used block
    std::size_t blockPos = 16;               // next byte of block; 16 = used up
    std::array<std::uint8_t, 16 * kBatchBlocks> counters{};
    std::array<std::uint8_t, 16 * kBatchBlocks> batch{};

    ~State() {
        // OPENSSL_cleanse is used because the compiler may drop an ordinary clearing of memory
        // that is about to be freed.
        OPENSSL_cleanse(block.data(), block.size());
        OPENSSL_cleanse(batch.data(), batch.size());
        EVP_CIPHER_CTX_free(ctx);  // also wipes the key schedule
    }
};

AesCounterStream::AesCounterStream(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
    // ECB encrypts every block independently, which is what counter blocks prepared here need. A
    // key of another size leaves cipher null and ok_ false.
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                               : key.size() == 32 ? EVP_aes_256_ecb()
                                                  : nullptr;
    ok_ = cipher && (state_->ctx = EVP_CIPHER_CTX_new()) != nullptr &&
          EVP_EncryptInit_ex(state_->ctx, cipher, nullptr, key.data(), nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(state_->ctx, 0) == 1;
}

AesCounterStream::~AesCounterStream() = default;

bool AesCounterStream::encryptBlock(const std::uint8_t* in, std::uint8_t* out) {
    int outLen = 0;
    return ok_ && EVP_EncryptUpdate(state_->ctx, out, &outLen, in, 16) == 1 && outLen == 16;
}

// Uses up the leftover keystream first, then whole blocks in batches, then starts a new block for
// the tail. On a fresh stream 40 bytes take two blocks in one batch and 8 bytes of block 3; the
// next call goes on at byte 8 of that block.
void AesCounterStream::apply(std::uint8_t* p, std::size_t n) {
    State& s = *state_;
    while (n > 0) {
        if (s.blockPos < s.block.size()) {
            *p++ ^= s.block[s.blockPos++];
            --n;
            continue;
        }
        // Reached only with block used up, so whole blocks keep the keystream in order.
        const std::size_t blocks = std::min(n / 16, State::kBatchBlocks);
        if (blocks == 0) {
            incrementCounter(s.counter.data());
            // A failure is only recorded here and the loop goes on, so the caller has to check
            // ok() before using the bytes.
            if (!encryptBlock(s.counter.data(), s.block.data())) ok_ = false;
            s.blockPos = 0;
            continue;
        }
        // Whole blocks: their counters and keystream in one cipher call.
        for (std::size_t b = 0; b < blocks; ++b) {
            incrementCounter(s.counter.data());
            // Each block needs its own copy, because counter is overwritten in the next round.
            std::copy(s.counter.begin(), s.counter.end(), s.counters.begin() + 16 * b);
        }
        int outLen = 0;
        if (EVP_EncryptUpdate(s.ctx, s.batch.data(), &outLen, s.counters.data(), static_cast<int>(16 * blocks)) != 1)
            ok_ = false;
        for (std::size_t i = 0; i < 16 * blocks; ++i) p[i] ^= s.batch[i];
        p += 16 * blocks;
        n -= 16 * blocks;
    }
}

// Owns the HMAC-SHA1 context, which collects the encrypted bytes over the writer's whole life.
// Copying is disabled because two owners would free the same pointers.
struct CTOLM_CryptFileWrite::Mac {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* ctx = nullptr;
    bool ok = false;

    explicit Mac(std::span<const std::uint8_t> key) {
        char digest[] = "SHA1";
        // Length 0 makes OpenSSL measure the string itself.
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        // Each step needs the one before, and the chain stops at the first failure; the destructor
        // frees whatever was made, as both free functions accept null.
        ok = (mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr)) != nullptr && (ctx = EVP_MAC_CTX_new(mac)) != nullptr &&
             EVP_MAC_init(ctx, key.data(), key.size(), params) == 1;
    }
    ~Mac() {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;
};

// Lengths 1-31 give mode 1, 32-47 mode 2 and 48-128 mode 3, with salts of 8, 12 and 16 bytes and
// keys of 16, 24 and 32 bytes.
int CTOLM_CryptFileWrite::keyModeFor(std::size_t length) {
    if (length == 0 || length > kMaxPassPhrase) return 0;
    if (length < 32) return 1;
    return length < 48 ? 2 : 3;
}

CTOLM_CryptFileWrite::CTOLM_CryptFileWrite(const std::string& fileName, std::span<const std::uint8_t> passPhrase,
                                           bool replace)
    : CTOLM_FileWrite(fileName, true, replace) {
    if (isOpen()) begin(passPhrase);
}

CTOLM_CryptFileWrite::~CTOLM_CryptFileWrite() {
    // An unclosed file would lack its authentication code, so it is given up rather than
    // completed.
    if (!closed()) discard();
    wipe();
}

// Derives all keys in one run, sets up cipher and MAC, and writes the unencrypted head of the
// file. Every failure records an error and discards the file.
void CTOLM_CryptFileWrite::begin(std::span<const std::uint8_t> passPhrase) {
    const int keyMode = keyModeFor(passPhrase.size());
    if (keyMode == 0 || std::find(passPhrase.begin(), passPhrase.end(), 0) != passPhrase.end()) {
        fail(EINVAL);
        discard();
        return;
    }
    const std::size_t saltLen = saltBytes(keyMode);
    const std::size_t keyLen = keyBytes(keyMode);
    std::array<std::uint8_t, 16> salt{};
    // Sized for the largest mode: AES key, HMAC key of the same length, then the verifier. Mode 1
    // uses 16 + 16 + 2 = 34 of the 66 bytes.
    std::array<std::uint8_t, 2 * 32 + kVerifierBytes> derived{};
    const std::span<std::uint8_t> keys(derived.data(), 2 * keyLen + kVerifierBytes);

    bool ready =
        randomBytes(salt.data(), salt.size()) && pbkdf2HmacSha1(passPhrase, {salt.data(), saltLen}, kIterations, keys);
    if (ready) {
        cipher_ = std::make_unique<AesCounterStream>(keys.first(keyLen));
        mac_ = std::make_unique<Mac>(keys.subspan(keyLen, keyLen));
        ready = cipher_->ok() && mac_->ok;
    }
    if (!ready) {
        // The derived keys are erased on this path as well as on the successful one.
        OPENSSL_cleanse(derived.data(), derived.size());
        fail(EIO);
        discard();
        wipe();
        return;
    }
    // Salt and verifier go out in the clear, ahead of everything encrypted.
    write(salt.data(), saltLen);
    write(keys.data() + 2 * keyLen, kVerifierBytes);
    OPENSSL_cleanse(derived.data(), derived.size());
    // The head must leave the buffer before active_ is set; otherwise the next flush would encrypt
    // salt and verifier along with the data.
    CTOLM_FileWrite::flush();
    active_ = true;
}

std::int32_t CTOLM_CryptFileWrite::flush() {
    if (active_ && writePos_ > 0) {
        // Encrypts in place and then feeds the MAC, so the code covers the encrypted bytes and not
        // the plain text.
        cipher_->apply(buffer_.data(), writePos_);
        if (!cipher_->ok() || EVP_MAC_update(mac_->ctx, buffer_.data(), writePos_) != 1) fail(EIO);
    }
    return CTOLM_FileWrite::flush();
}

std::int32_t CTOLM_CryptFileWrite::finish() {
    if (active_) {
        // The last buffered data must be encrypted and authenticated before the code is computed.
        flush();
        // Switched off before the code is written, so the code itself goes out unencrypted; a
        // second call skips this whole part.
        active_ = false;
        std::array<std::uint8_t, EVP_MAX_MD_SIZE> code{};
        std::size_t codeLen = 0;
        if (EVP_MAC_final(mac_->ctx, code.data(), &codeLen, code.size()) != 1 || codeLen < kTagBytes) fail(EIO);
        // A file with a failed write gets no authentication code: it is removed instead.
        if (firstError() == 0) write(code.data(), kTagBytes);
        OPENSSL_cleanse(code.data(), code.size());
    }
    wipe();
    return CTOLM_FileWrite::finish();
}

// Destroying the two objects erases the keystream and frees the key material. active_ goes first
// to false so that a later flush does not reach for the missing cipher; calling this twice does no
// harm.
void CTOLM_CryptFileWrite::wipe() {
    active_ = false;
    cipher_.reset();
    mac_.reset();
}

}  // namespace wokt32lnk
