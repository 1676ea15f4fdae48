/* The wini grammar: statements, their actions, expressions and the error reporting and recovery. */

%code requires {
#include "wini/internal.h"
}

%code {
#include <cstring>
#include <string>

using namespace wini;
using namespace wini::detail;

int winilex(ParseValue* value, void* scanner);
static void winierror(void* scanner, const char* message);

namespace {

// Module id and instance of the last #dov line.
std::int32_t gDovModule = 0;
std::int32_t gDovInstance = 0;

void appendHexByte(std::string& text, std::int32_t number) {
    static const char digits[] = "0123456789abcdef";
    char buffer[12];
    int n = 0;
    std::uint32_t value = static_cast<std::uint32_t>(number);
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (n < 2) buffer[n++] = '0';
    text += "0x";
    while (n > 0) text += buffer[--n];
    text += ' ';
}

void command(const ParseValue& line, const ParseValue& item, std::int32_t value, int stringIndex) {
    winiWriteCommand(line.i ? "RD" : "WR", value, *item.symbol, item.i, gWiniSourceLine.c_str(), stringIndex);
}

void traceCommand(const ParseValue& line, const ParseValue& item, std::int32_t value) {
    emitTrace(WINI_TRACE_COMMAND, line.i ? "RD" : "WR", item.symbol, value);
}

std::string takeString(std::uint32_t slot) {
    std::string text = std::move(stringAt(slot));
    freeString(slot);
    return text;
}

std::string unquote(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace
}

%define api.pure full
%define api.prefix {wini}
%define api.token.prefix {TOK_}
%define api.value.type {wini::detail::ParseValue}
%define parse.error verbose
%lex-param {void* scanner}
%parse-param {void* scanner}
%expect 0

%token INUM FNUM TSTRING ERR EOCMD EOLC ELN
%token WINI_LINE WINI_WITEM WINI_CONNECT DOVINFO DOVPOS DOVPARENT
%token PREPROC_IF PREPROC_IFDEF PREPROC_IFNDEF PREPROC_INCLUDE PREPROC_INCLUDEDIR
%token PREPROC_SYMBOLDIR PREPROC_SYMBOL PREPROC_DEFINE
%token LAND LOR T_EQ T_NEQ T_GTE T_LEQU T_LSL T_LSR
%token COSX SINX TANX INTX LOGX LOG2X LOG10X FLOORX CEILX

%destructor { freeString($$.str); } TSTRING

%left LOR
%left LAND
%left '|'
%left '^'
%left '&'
%left T_EQ T_NEQ
%left '>' '<' T_LEQU T_GTE
%left '+' '-'
%left '*' '/'
%precedence UNARY

%%

prog
    : %empty
    | prog code
    | prog error ELN            { scannerLineEnd(); }
    ;

code
    : preprocessor
    | winiLine
    | i2cLine
    | winiConnect
    | dovInfo
    | ecd
    | ERR
    ;

ecd
    : ELN                       { scannerLineEnd(); }
    ;

winiLine
    : WINI_LINE WINI_WITEM expression eocmd {
          const std::int32_t value = toInt32($3.d);
          command($1, $2, value, 0);
          traceCommand($1, $2, value);
      }
    | WINI_LINE WINI_WITEM eocmd {
          command($1, $2, 0, 0);
          traceCommand($1, $2, 0);
      }
    | WINI_LINE WINI_WITEM TSTRING eocmd {
          const std::string text = unquote(takeString($3.str));
          for (std::size_t k = 0; k < text.size(); ++k)
              command($1, $2, static_cast<unsigned char>(text[k]), static_cast<int>(k));
          traceCommand($1, $2, 0);
      }
    | WINI_LINE ERR
    | WINI_LINE WINI_WITEM ERR
    | error eocmd
    ;

winiConnect
    : WINI_CONNECT INUM INUM INUM INUM INUM INUM eocmd {
          winiConnectChannels($2.i, $3.i, $4.i, $5.i, $6.i, $7.i, 1);
          emitTrace(WINI_TRACE_CONNECT, nullptr, nullptr, 0);
      }
    | WINI_CONNECT INUM INUM INUM INUM INUM INUM INUM eocmd {
          winiConnectChannels($2.i, $3.i, $4.i, $5.i, $6.i, $7.i, $8.i);
          emitTrace(WINI_TRACE_CONNECT, nullptr, nullptr, 0);
      }
    | WINI_CONNECT INUM INUM INUM eocmd {
          winiConnectChannels($2.i, $3.i, $4.i, 0, 0, 0, 1);
          emitTrace(WINI_TRACE_CONNECT, nullptr, nullptr, 0);
      }
    | WINI_CONNECT INUM INUM INUM INUM eocmd {
          winiConnectChannels($2.i, $3.i, $4.i, 0, 0, 0, $5.i);
          emitTrace(WINI_TRACE_CONNECT, nullptr, nullptr, 0);
      }
    ;

dovInfo
    : DOVINFO dovInstance dovinstancepropertylist
    ;

dovInstance
    : INUM INUM                 { gDovModule = $1.i; gDovInstance = $2.i; }
    ;

dovinstancepropertylist
    : dovinstanceproperty
    | dovinstancepropertylist dovinstanceproperty
    ;

dovinstanceproperty
    : DOVPOS INUM ',' INUM      { emitInstruction(gDovModule, gDovInstance, 0, WINI_SET_POSITION, $2.i, $4.i); }
    | DOVPARENT INUM INUM       { emitInstruction(gDovModule, gDovInstance, 0, WINI_SET_PARENT, $2.i, $3.i); }
    ;

i2cLine
    : '<' inumList eocmd {
          gCompile.i2cText += '>';
          const std::string text = std::move(gCompile.i2cText);
          gCompile.i2cText.clear();
          emitRawLine(text.c_str());
      }
    | '<' inumList '<' inumList eocmd {
          gCompile.i2cText += '>';
          const std::string text = std::move(gCompile.i2cText);
          gCompile.i2cText.clear();
          emitRawLine(text.c_str());
      }
    ;

inumList
    : INUM                      { gCompile.i2cText += '<'; appendHexByte(gCompile.i2cText, $1.i); }
    | inumList INUM             { appendHexByte(gCompile.i2cText, $2.i); }
    ;

eocmd
    : '>'
    | EOCMD
    ;

expression
    : expression '+' expression     { $$ = exprBinary(BinaryOp::Add, $1, $3); }
    | expression '-' expression     { $$ = exprBinary(BinaryOp::Sub, $1, $3); }
    | expression '*' expression     { $$ = exprBinary(BinaryOp::Mul, $1, $3); }
    | expression '/' expression     { $$ = exprBinary(BinaryOp::Div, $1, $3); }
    | expression '*' '*' expression { $$ = exprBinary(BinaryOp::Pow, $1, $4); }
    | expression '|' expression     { $$ = exprBinary(BinaryOp::BitOr, $1, $3); }
    | expression '&' expression     { $$ = exprBinary(BinaryOp::BitAnd, $1, $3); }
    | expression '^' expression     { $$ = exprBinary(BinaryOp::BitXor, $1, $3); }
    | expression LAND expression    { $$ = exprBinary(BinaryOp::LogAnd, $1, $3); }
    | expression LOR expression     { $$ = exprBinary(BinaryOp::LogOr, $1, $3); }
    | expression T_EQ expression    { $$ = exprBinary(BinaryOp::Eq, $1, $3); }
    | expression T_NEQ expression   { $$ = exprBinary(BinaryOp::Neq, $1, $3); }
    | expression T_GTE expression   { $$ = exprBinary(BinaryOp::Gte, $1, $3); }
    | expression T_LEQU expression  { $$ = exprBinary(BinaryOp::Leq, $1, $3); }
    | expression '>' expression     { $$ = exprBinary(BinaryOp::Gt, $1, $3); }
    | expression '<' expression     { $$ = exprBinary(BinaryOp::Lt, $1, $3); }
    | '-' expression %prec UNARY    { $$ = exprNegate($2); }
    | '+' expression %prec UNARY    { $$ = $2; }
    | '~' expression %prec UNARY    { $$ = exprComplement($2); }
    | '(' expression ')'            { $$ = $2; }
    | INUM                          { $$ = exprInteger($1.i); }
    | FNUM                          { $$ = exprFloat($1.d); }
    | COSX '(' expression ')'       { $$ = exprFunction(Function::Cos, $3); }
    | SINX '(' expression ')'       { $$ = exprFunction(Function::Sin, $3); }
    | TANX '(' expression ')'       { $$ = exprFunction(Function::Tan, $3); }
    | INTX '(' expression ')'       { $$ = exprFunction(Function::Int, $3); }
    | LOGX '(' expression ')'       { $$ = exprFunction(Function::Log, $3); }
    | LOG2X '(' expression ')'      { $$ = exprFunction(Function::Log2, $3); }
    | LOG10X '(' expression ')'     { $$ = exprFunction(Function::Log10, $3); }
    | FLOORX '(' expression ')'     { $$ = exprFunction(Function::Floor, $3); }
    | CEILX '(' expression ')'      { $$ = exprFunction(Function::Ceil, $3); }
    ;

preprocessor
    : PREPROC_INCLUDE TSTRING {
          gCompile.pendingInclude = takeString($2.str);
          gCompile.includePending = true;
      }
    | PREPROC_INCLUDEDIR TSTRING    { winiAddDirectory(*gCompile.includeDirs, takeString($2.str)); }
    | PREPROC_SYMBOLDIR TSTRING     { winiAddDirectory(*gCompile.symbolDirs, takeString($2.str)); }
    | PREPROC_SYMBOL TSTRING        { loadSymbolFiles(unquote(takeString($2.str))); }
    | PREPROC_DEFINE TSTRING TSTRING {
          const std::string name = takeString($2.str);
          defineLabel(name, takeString($3.str));
          scannerDefineDone();
      }
    | PREPROC_DEFINE TSTRING ELN {
          defineLabel(takeString($2.str), "1");
          scannerLineEnd();
      }
    | PREPROC_DEFINE ELN {
          winiMessage(WINI_ERROR, "Error in #define");
          scannerLineEnd();
      }
    | PREPROC_IF expression EOLC     { scannerOpenConditional($2.d == 0.0 ? 1 : 0); }
    | PREPROC_IFDEF expression EOLC  { scannerOpenConditional($2.d == 0.0 ? 1 : 0); }
    | PREPROC_IFNDEF expression EOLC { scannerOpenConditional($2.d == 0.0 ? 1 : 0); }
    ;

%%

// Prints a syntax error without its leading "syntax error,"; one caused by a token the scanner
// already reported (ERR) is not printed again.
static void winierror(void*, const char* message) {
    gCompile.i2cText.clear();
    if (gCompile.fatal) return;
    std::string text = message;
    if (text == "memory exhausted") {
        gCompile.stackOverflow = true;
        winiMessage(WINI_ERROR, "parser stack overflow");
        return;
    }
    if (text.find("unexpected ERR") != std::string::npos) return;
    const std::size_t at = text.find("syntax error,");
    if (at != std::string::npos) text.erase(at, std::strlen("syntax error,"));
    winiMessage(WINI_ERROR, "%s", text.c_str());
}
