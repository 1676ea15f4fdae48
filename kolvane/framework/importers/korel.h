// The Korel register-description reader on the lexing kit: KorelLexer (tokens and lexical rules),
// KorelParser (the grammar as production tables) and KorelFactory (the element tree of a Kolvane
// document with its items and trigger scripts).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/lexkit/code_generator.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/lexkit/parser.h"
#include "kolvane/framework/objtree/importer_registry.h"

namespace kolv {

class XmlObj;

enum KorelToken : std::int32_t {
    kKtHash = 1,
    kKtAnd,
    kKtLParen,
    kKtRParen,
    kKtStar,
    kKtPlus,
    kKtComma,
    kKtMinus,
    kKtSlash,
    kKtSemicolon,
    kKtLess,
    kKtEquals,
    kKtGreater,
    kKtAt,
    kKtCaret,
    kKtAddress,  // 16
    kKtAutoinc,
    kKtBgcolor,
    kKtCd,
    kKtCenter,
    kKtCheckbox,
    kKtColor,
    kKtCsd,
    kKtCsdd,
    kKtDescr,
    kKtDisplay,
    kKtFgcolor,
    kKtHscroll,
    kKtIndreg,
    kKtLeft,
    kKtLine,
    kKtMemory,
    kKtPageoffset,
    kKtPchipr,
    kKtPchipw,
    kKtPconst16,
    kKtPconst8,
    kKtPregr,
    kKtPregrai,
    kKtPregrna,
    kKtPregw,
    kKtPstart,
    kKtPstop,
    kKtPsub,
    kKtRead,
    kKtRect,
    kKtRegister,
    kKtRight,
    kKtSize,
    kKtSteps,
    kKtStyle,
    kKtText,
    kKtTyp,
    kKtVirtreg,
    kKtVscroll,
    kKtWidth,
    kKtWindow,
    kKtWrite,  // 58
    kKtLBrace,
    kKtBar,
    kKtRBrace,
    kKtVirtualRef,   // "v" and a number
    kKtRegisterRef,  // "r" and a number
    kKtLiteral,
    kKtNumber,
    kKtBitRef,  // "bit" and a number
    kKtCount
};

// Token classes of the keyword table.
inline constexpr std::uint32_t kKorelClassAccess = 2;
inline constexpr std::uint32_t kKorelClassOperator = 4;
inline constexpr std::uint32_t kKorelClassAlignment = 8;
inline constexpr std::uint32_t kKorelClassAccessForm = 16;

// The longest word or number text read; a longer word is cut and its rest read as the next token.
inline constexpr std::size_t kKorelMaxWord = 255;

class KorelLexer : public Lexer {
public:
    KorelLexer();
    std::uint16_t nextToken(std::unique_ptr<TokenValue>* token) override;

    // Why the last token came out as none (a number over 32 bits, "$" without digits); empty
    // when nothing went wrong.
    const std::string& problem() const { return problem_; }

private:
    std::uint16_t readNumber(std::uint8_t first, std::unique_ptr<TokenValue>* token);
    std::string problem_;
};

class KorelParser : public Parser {
public:
    explicit KorelParser(CodeGenerator* factory);
    std::string productionName(std::int32_t number) const override;
    KorelLexer* korelLexer() const { return static_cast<KorelLexer*>(lexer()); }
};

class KorelFactory : public CodeGenerator {
public:
    static constexpr std::size_t kMaxAddresses = 32;
    static constexpr std::size_t kContextDepth = 8;

    KorelFactory() = default;
    ~KorelFactory() override;
    KorelFactory(const KorelFactory&) = delete;
    KorelFactory& operator=(const KorelFactory&) = delete;

    std::uint16_t begin() override;
    std::uint16_t onToken(std::unique_ptr<TokenValue> token, const Production* production,
                          const ProductionElement* element, std::string* includeName, std::uint16_t* command) override;
    std::uint16_t end() override;

    // The document's root; the caller owns it afterwards.
    XmlObj* takeRoot();
    // Where trouble is told (a number that does not fit, addresses beyond the list).
    void setTrace(ImportTraceFn trace) { trace_ = trace; }
    // The addresses the file gave beyond the list's 32.
    std::size_t droppedAddresses() const { return droppedAddresses_; }

private:
    enum class Context : std::uint8_t { None, Type, Register, Window, Element, Ignored };
    enum class Statement : std::uint8_t {
        None,
        Header,     // the head of a register, window or display element up to "{" or ";"
        Address,    // "address" = numbers
        Access,     // "read" or "write" = access
        Size,       // "size" = number
        Bit,        // bit reference = value or labels
        ReadExpr,   // "@" = expression
        WriteExpr,  // register reference = expression
        Ignored,    // statements whose values are not used
    };

    std::uint16_t onKeyword(std::int32_t kind);
    std::uint16_t onLiteral(const std::string& text);
    std::uint16_t onNumber(std::uint32_t value);
    std::uint16_t onSemicolon();
    std::uint16_t newButtonItem(const std::string& fallbackName);
    std::uint16_t newElementItem(std::int32_t kind);
    std::uint16_t newValueItem(std::uint32_t registerNumber);
    std::uint16_t applyRectangle();
    std::uint16_t finishExpression();
    std::uint16_t setAccess(bool read);
    // The access the type block named, on an item of a register that follows it.
    std::uint16_t applyTypeAccess(XmlObj& item);
    void push(Context c);
    void pop();
    Context context() const { return depth_ > 0 ? contexts_[depth_ - 1] : Context::None; }
    std::uint16_t refuse(const std::string& what);

    XmlObj* root_ = nullptr;
    XmlObj* current_ = nullptr;   // the element statements act on
    XmlObj* register_ = nullptr;  // the current register's button item
    XmlObj* valueItem_ = nullptr;
    std::array<Context, kContextDepth> contexts_{};
    std::size_t depth_ = 0;
    Statement statement_ = Statement::None;
    std::int32_t headerKind_ = 0;  // keyword that opened the current element
    std::int32_t accessKeyword_ = 0;
    int statementValues_ = 0;
    std::vector<std::int64_t> numbers_;  // the four numbers of a rectangle
    // The window being read: its item, its rectangle and how far its elements reach, so that it
    // opens large enough to show them.
    struct WindowExtent {
        XmlObj* item = nullptr;
        std::int64_t top = 0, left = 0, bottom = 0, right = 0;
        std::int64_t contentBottom = 0, contentRight = 0;
    };
    WindowExtent window_;
    std::uint16_t fitWindowToContent();

    std::int32_t scriptCounter_ = 0;
    std::int32_t windowCounter_ = 0;
    std::vector<std::uint32_t> addresses_;
    std::size_t droppedAddresses_ = 0;
    std::string type8_;
    std::string type16_;
    std::string registerType_;
    bool chipIsBrg_ = false;
    // "read" and "write" of the type block: the registers' default access.
    bool typeReadOnRequest_ = false;
    bool typeWriteable_ = false;
    int accessForm_ = 1;
    std::int64_t topPosition_ = 35;
    std::int64_t childPosition_ = 8;
    std::string registerName_;
    std::string registerField_;
    std::string expression_;
    std::vector<std::int64_t> usedRegisters_;
    std::int64_t assignedRegister_ = 0;
    ImportTraceFn trace_ = nullptr;
};

class KorelImporter : public BaseImporter {
public:
    std::uint16_t importBuffer(const char* text, XmlObj** root, ImportTraceFn trace) override;
    std::uint16_t importFile(std::FILE* file, XmlObj** root, ImportTraceFn trace) override;
    std::int16_t probeFile(std::FILE* file, ObjTag* kind) override;
    std::int16_t probeBuffer(const char* text, ObjTag* kind) override;
};

}  // namespace kolv
