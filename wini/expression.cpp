// Expression values of the wini grammar: doubles that remember whether they are integers.
#include "wini/internal.h"

#include <cmath>
#include <cstdint>

namespace wini::detail {

std::int32_t toInt32(double value) {
    if (!std::isfinite(value)) return 0;
    double whole = std::trunc(value);
    // Casting a double outside the int64 range (about 9.22e18) is undefined, so a huge value is
    // first reduced modulo 2^32. The casts below keep only those low 32 bits, so the result does
    // not change.
    if (std::fabs(whole) >= 9.2e18) whole = std::fmod(whole, 4294967296.0);
    // The step through uint32_t makes the value wrap instead of overflow: 4294967295.0 becomes -1
    // and 4294967296.0 becomes 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(whole)));
}

ParseValue exprInteger(std::int32_t value) {
    ParseValue v{};
    v.d = value;
    v.flag = 1;
    return v;
}

ParseValue exprFloat(double value) {
    ParseValue v{};
    v.d = value;
    v.flag = 0;
    return v;
}

namespace {

ParseValue make(double value, std::int32_t flag) {
    ParseValue v{};
    v.d = value;
    v.flag = flag;
    return v;
}

ParseValue truth(bool value) { return make(value ? 1.0 : 0.0, 1); }

// Only 1 and -1 count as true for && and ||.
bool isOne(double value) { return std::fabs(value) == 1.0; }

}  // namespace

ParseValue exprBinary(BinaryOp op, const ParseValue& a, const ParseValue& b) {
    // With flags of 0 and 1 the product is 1 only when both operands are integers, so one float
    // operand makes an arithmetic result a float.
    const std::int32_t both = a.flag * b.flag;
    switch (op) {
        case BinaryOp::Add: return make(a.d + b.d, both);
        case BinaryOp::Sub: return make(a.d - b.d, both);
        case BinaryOp::Mul: return make(a.d * b.d, both);
        case BinaryOp::Div: {
            // A zero divisor is reported and yields 0, so the expression goes on with a finite
            // value instead of an infinity or NaN.
            if (b.d == 0.0) {
                winiMessage(WINI_ERROR, "division by zero");
                return make(0.0, both);
            }
            const double quotient = a.d / b.d;
            // Integers divide toward zero: 7 / 2 gives 3 and -7 / 2 gives -3. With a float operand
            // the same division keeps 3.5.
            return make(both == 1 ? std::trunc(quotient) : quotient, both);
        }
        case BinaryOp::Pow: return make(std::pow(a.d, b.d), both);
        case BinaryOp::BitOr:
        case BinaryOp::BitAnd:
        case BinaryOp::BitXor: {
            if (both != 1) return a;  // a non-integer operand leaves the left one
            // Integer sums and products are held as doubles and can outgrow 32 bits, so the
            // operands are wrapped here before their bits are combined.
            const std::int32_t x = toInt32(a.d);
            const std::int32_t y = toInt32(b.d);
            const std::int32_t r = op == BinaryOp::BitOr ? (x | y) : op == BinaryOp::BitAnd ? (x & y) : (x ^ y);
            return make(r, 1);
        }
        // Both operands arrive already evaluated, so nothing is short-circuited. 2 && 1 gives 0,
        // while -1 && 1 gives 1.
        case BinaryOp::LogAnd: return truth(isOne(a.d) && isOne(b.d));
        case BinaryOp::LogOr: return truth(isOne(a.d) || isOne(b.d));
        case BinaryOp::Eq: return truth(a.d == b.d);
        case BinaryOp::Neq: return truth(a.d != b.d);
        case BinaryOp::Gte: return truth(a.d >= b.d);
        case BinaryOp::Leq: return truth(a.d <= b.d);
        case BinaryOp::Gt: return truth(a.d > b.d);
        case BinaryOp::Lt: return truth(a.d < b.d);
    }
    return a;
}

ParseValue exprNegate(const ParseValue& a) { return make(-a.d, a.flag); }

// The operand loses its fraction before its bits are inverted, so 5 gives -6 and 5.7 gives -6 too,
// the latter still flagged as a float.
ParseValue exprComplement(const ParseValue& a) { return make(~toInt32(a.d), a.flag); }

ParseValue exprFunction(Function function, const ParseValue& a) {
    switch (function) {
        case Function::Cos: return make(std::cos(a.d), 0);
        case Function::Sin: return make(std::sin(a.d), 0);
        case Function::Tan: return make(std::tan(a.d), 0);
        // Int, Floor and Ceil set the flag, so their results can be used with the bit operators
        // and in integer division. For -2.5 they give -2, -3 and -2.
        case Function::Int: return make(std::trunc(a.d), 1);
        case Function::Log: return make(std::log(a.d), 0);
        case Function::Log2: return make(std::log2(a.d), 0);
        case Function::Log10: return make(std::log10(a.d), 0);
        case Function::Floor: return make(std::floor(a.d), 1);
        case Function::Ceil: return make(std::ceil(a.d), 1);
    }
    return a;
}

}  // namespace wini::detail
