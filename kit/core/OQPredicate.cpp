/*
 * Compiles a predicate text into a tree of nodes once and then evaluates that tree against file
 * items as often as needed. Parser first splits the whole text into tokens, then descends by
 * precedence: or, then and, then not, parentheses and the two constant predicates, then single
 * comparisons. Comparison and IN nodes hold Operand objects that produce a Value for each item,
 * either a fixed literal or a key read from the item and passed through string keys. compare is
 * the one place where two Values meet, and values of different kinds satisfy nothing but NotEqual.
 * Any syntax error throws before a predicate object exists, so every constructed predicate has a
 * root.
 */
#include "kit/core/OQPredicate.h"

#include "platform/OQException.h"

#include <QList>
#include <algorithm>
#include <variant>
#include <vector>

QString OQPathExtension(const QString& name)
{
    // Copies the view into an owned string so the result outlives the name it came from.
    return OQPathExtensionView(name).toString();
}

QStringView OQPathExtensionView(QStringView name)
{
    // Extensions are short: a walk back from the end finds the dot sooner than a general search.
    const auto dot = std::find(name.crbegin(), name.crend(), QLatin1Char('.'));
    // dot.base() points just past the dot, so it equals cbegin()+1 only when the dot is the first
    // character: ".profile" gives an empty extension, as does a name with no dot at all.
    if (dot == name.crend() || dot.base() == name.cbegin() + 1)
        return {};
    // The view runs from after the last dot to the end: "archive.tar.gz" gives "gz", and "name."
    // gives an empty view. It borrows from name, so that text must stay alive while the view is
    // used.
    return QStringView(dot.base(), name.cend());
}

namespace {

using Value = std::variant<std::monostate, QString, double, bool>;

enum class ItemKey { Name, Path, Parent, Size, IsFile, IsDirectory, FileType, CreatorCode };
enum class StringKey { PathExtension, LastPathComponent, LowercaseString, UppercaseString, Length };
enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, BeginsWith, EndsWith, Contains };

// Parsing recurses on parentheses and "not"; a text nested deeper than this is refused rather than
// allowed to exhaust the stack.
constexpr int maximumNesting = 128;

class Operand {
public:
    virtual ~Operand() = default;
    // Returns monostate when no value applies, which compare treats as satisfying only NotEqual.
    virtual Value value(const OQBackupFilterItem& item) const = 0;
};

class LiteralOperand final : public Operand {
public:
    explicit LiteralOperand(Value value)
        : _value(std::move(value))
    {
    }
    Value value(const OQBackupFilterItem&) const override { return _value; }

private:
    Value _value;
};

class KeyPathOperand final : public Operand {
public:
    KeyPathOperand(ItemKey key, std::vector<StringKey> stringKeys)
        : _key(key)
        , _stringKeys(std::move(stringKeys))
    {
    }

    Value value(const OQBackupFilterItem& item) const override
    {
        // Starts from the item's value and applies each string key in turn. A string key can only
        // act on text, so a non-string at any step ends in monostate: node.size.length has no
        // value, and node.name.length.lowercaseString fails at the last step because length yields
        // a number.
        Value value = itemValue(item);
        for (StringKey key : _stringKeys) {
            const QString* text = std::get_if<QString>(&value);
            if (!text)
                return std::monostate();
            value = apply(key, *text);
        }
        return value;
    }

private:
    Value itemValue(const OQBackupFilterItem& item) const
    {
        switch (_key) {
        case ItemKey::Name:
            return item.name();
        case ItemKey::Path:
            return item.path();
        case ItemKey::Parent:
            return item.parent();
        case ItemKey::Size:
            // Numbers become double so sizes, file types and creator codes compare with numeric
            // literals, which the tokenizer also reads as double.
            return static_cast<double>(item.fileSize());
        case ItemKey::IsFile:
            return item.isFile();
        case ItemKey::IsDirectory:
            return item.isDirectory();
        case ItemKey::FileType:
            return static_cast<double>(item.fileType());
        case ItemKey::CreatorCode:
            return static_cast<double>(item.creatorCode());
        }
        return std::monostate();
    }

    static Value apply(StringKey key, const QString& text)
    {
        switch (key) {
        case StringKey::PathExtension:
            // Takes the extension of the last path component only, so a dot in a folder name is
            // ignored: "/a/b.c/d" gives "" and "photo.JPG" gives "JPG".
            return OQPathExtension(text.section(QLatin1Char('/'), -1));
        case StringKey::LastPathComponent:
            return text.section(QLatin1Char('/'), -1);
        case StringKey::LowercaseString:
            return text.toLower();
        case StringKey::UppercaseString:
            return text.toUpper();
        case StringKey::Length:
            // Length counts UTF-16 code units, as QString::size does.
            return static_cast<double>(text.size());
        }
        return std::monostate();
    }

    ItemKey _key;
    std::vector<StringKey> _stringKeys;
};

bool compare(Comparison comparison, const Value& left, const Value& right)
{
    // Kinds must match exactly, so a string never equals a number: node.size = '10' is false and
    // node.size != '10' is true. A monostate on the left also takes this branch, so a missing
    // value satisfies only NotEqual.
    if (left.index() != right.index() || std::holds_alternative<std::monostate>(left))
        return comparison == Comparison::NotEqual;
    if (const auto* leftText = std::get_if<QString>(&left)) {
        const QString& rightText = std::get<QString>(right);
        switch (comparison) {
        case Comparison::Equal:
            return *leftText == rightText;
        case Comparison::NotEqual:
            return *leftText != rightText;
        // QString ordering compares UTF-16 code units, so it is case-sensitive and not
        // locale-aware: 'Z' < 'a' holds.
        case Comparison::Less:
            return *leftText < rightText;
        case Comparison::LessOrEqual:
            return *leftText <= rightText;
        case Comparison::Greater:
            return *leftText > rightText;
        case Comparison::GreaterOrEqual:
            return *leftText >= rightText;
        case Comparison::BeginsWith:
            return leftText->startsWith(rightText);
        case Comparison::EndsWith:
            return leftText->endsWith(rightText);
        case Comparison::Contains:
            return leftText->contains(rightText);
        }
        return false;
    }
    if (const auto* leftNumber = std::get_if<double>(&left)) {
        const double rightNumber = std::get<double>(right);
        switch (comparison) {
        case Comparison::Equal:
            return *leftNumber == rightNumber;
        case Comparison::NotEqual:
            return *leftNumber != rightNumber;
        case Comparison::Less:
            return *leftNumber < rightNumber;
        case Comparison::LessOrEqual:
            return *leftNumber <= rightNumber;
        case Comparison::Greater:
            return *leftNumber > rightNumber;
        case Comparison::GreaterOrEqual:
            return *leftNumber >= rightNumber;
        // BeginsWith, EndsWith and Contains have no meaning for numbers and yield false.
        default:
            return false;
        }
    }
    // Both sides hold bool here: the index check has ruled out mismatches and monostate, and the
    // string and number cases have already returned.
    const bool leftFlag = std::get<bool>(left);
    const bool rightFlag = std::get<bool>(right);
    switch (comparison) {
    case Comparison::Equal:
        return leftFlag == rightFlag;
    case Comparison::NotEqual:
        return leftFlag != rightFlag;
    // Booleans are only equal or unequal; any ordering or text comparison is false.
    default:
        return false;
    }
}

} // namespace

// The evaluable tree behind OQPredicate; each node owns its children through unique_ptr, so
// destroying the root frees the whole tree.
class OQPredicate::Node {
public:
    virtual ~Node() = default;
    virtual bool evaluate(const OQBackupFilterItem& item) const = 0;
};

namespace {

using NodePtr = std::unique_ptr<OQPredicate::Node>;

class ConstantNode final : public OQPredicate::Node {
public:
    explicit ConstantNode(bool value)
        : _value(value)
    {
    }
    bool evaluate(const OQBackupFilterItem&) const override { return _value; }

private:
    bool _value;
};

class NotNode final : public OQPredicate::Node {
public:
    explicit NotNode(NodePtr operand)
        : _operand(std::move(operand))
    {
    }
    bool evaluate(const OQBackupFilterItem& item) const override { return !_operand->evaluate(item); }

private:
    NodePtr _operand;
};

class AndNode final : public OQPredicate::Node {
public:
    explicit AndNode(std::vector<NodePtr> operands)
        : _operands(std::move(operands))
    {
    }
    bool evaluate(const OQBackupFilterItem& item) const override
    {
        // Stops at the first false operand, so later operands are not evaluated for that item; the
        // parser builds an AndNode only with two or more operands.
        for (const NodePtr& operand : _operands) {
            if (!operand->evaluate(item))
                return false;
        }
        return true;
    }

private:
    std::vector<NodePtr> _operands;
};

class OrNode final : public OQPredicate::Node {
public:
    explicit OrNode(std::vector<NodePtr> operands)
        : _operands(std::move(operands))
    {
    }
    bool evaluate(const OQBackupFilterItem& item) const override
    {
        // Stops at the first true operand; the parser builds an OrNode only with two or more
        // operands.
        for (const NodePtr& operand : _operands) {
            if (operand->evaluate(item))
                return true;
        }
        return false;
    }

private:
    std::vector<NodePtr> _operands;
};

class ComparisonNode final : public OQPredicate::Node {
public:
    ComparisonNode(Comparison comparison, std::unique_ptr<Operand> left, std::unique_ptr<Operand> right)
        : _comparison(comparison)
        , _left(std::move(left))
        , _right(std::move(right))
    {
    }
    bool evaluate(const OQBackupFilterItem& item) const override
    {
        return compare(_comparison, _left->value(item), _right->value(item));
    }

private:
    Comparison _comparison;
    std::unique_ptr<Operand> _left;
    std::unique_ptr<Operand> _right;
};

class InNode final : public OQPredicate::Node {
public:
    InNode(std::unique_ptr<Operand> operand, std::vector<Value> values)
        : _operand(std::move(operand))
        , _values(std::move(values))
    {
    }
    bool evaluate(const OQBackupFilterItem& item) const override
    {
        // Membership uses the same rule as =, so a candidate of another kind never matches, and an
        // empty set {} matches no item.
        const Value value = _operand->value(item);
        for (const Value& candidate : _values) {
            if (compare(Comparison::Equal, value, candidate))
                return true;
        }
        return false;
    }

private:
    std::unique_ptr<Operand> _operand;
    std::vector<Value> _values;
};

// position is the offset in the source text where the token starts, reported in error messages;
// number carries meaning only for Number tokens.
struct Token {
    enum Kind { Identifier, String, Number, Symbol, End } kind;
    QString text;
    double number = 0;
    qsizetype position = 0;
};

class Parser {
public:
    explicit Parser(const QString& text)
        : _text(text)
    {
        // Tokenizing in the constructor means a lexical error throws before any parsing, and the
        // parsing methods can rely on a final End token.
        tokenize();
    }

    NodePtr parse()
    {
        NodePtr root = parseOr(0);
        // The whole text must be consumed: "node.size > 1 )" leaves ")" and fails here.
        if (current().kind != Token::End)
            fail(QStringLiteral("unexpected \"%1\"").arg(current().text));
        return root;
    }

private:
    [[noreturn]] void fail(const QString& what, qsizetype position = -1) const
    {
        // Without an explicit position the current token's offset is reported; every call made
        // during tokenize passes one, because the token list is not complete yet.
        if (position < 0)
            position = current().position;
        throw OQException(QStringLiteral("OQInvalidPredicateException"),
            QStringLiteral("Unable to parse the predicate \"%1\" at position %2: %3")
                .arg(_text)
                .arg(position)
                .arg(what));
    }

    void tokenize()
    {
        qsizetype index = 0;
        const qsizetype length = _text.size();
        while (index < length) {
            const QChar character = _text.at(index);
            if (character.isSpace()) {
                ++index;
                continue;
            }
            const qsizetype start = index;
            // Identifiers take letters, digits and underscores after a leading letter or
            // underscore; keywords such as "and" and key names are all read as identifiers and
            // told apart later.
            if (character.isLetter() || character == QLatin1Char('_')) {
                while (index < length && (_text.at(index).isLetterOrNumber() || _text.at(index) == QLatin1Char('_')))
                    ++index;
                _tokens.push_back({ Token::Identifier, _text.mid(start, index - start), 0, start });
            } else if (character.isDigit()) {
                // Digits and dots are gathered greedily and then converted: "1048576" and "1.5"
                // pass, while "1.2.3" fails as a bad number. No sign is read here.
                while (index < length && (_text.at(index).isDigit() || _text.at(index) == QLatin1Char('.')))
                    ++index;
                bool ok = false;
                const double number = _text.mid(start, index - start).toDouble(&ok);
                if (!ok)
                    fail(QStringLiteral("bad number"), start);
                _tokens.push_back({ Token::Number, _text.mid(start, index - start), number, start });
            } else if (character == QLatin1Char('\'') || character == QLatin1Char('"')) {
                QString value;
                ++index;
                while (index < length && _text.at(index) != character) {
                    // A backslash takes the next character literally, so 'it\'s' yields it's; the
                    // other kind of quote needs no escape inside a string.
                    if (_text.at(index) == QLatin1Char('\\') && index + 1 < length)
                        ++index;
                    value.append(_text.at(index++));
                }
                // Reaching the end without the matching quote reports the offset of the opening
                // quote.
                if (index >= length)
                    fail(QStringLiteral("unterminated string"), start);
                ++index;
                _tokens.push_back({ Token::String, value, 0, start });
            } else {
                // Two-character symbols come before their one-character prefixes, so "<=" is not
                // read as "<" followed by "=".
                static const char* const symbols[]
                    = { "==", "!=", "<>", "<=", ">=", "&&", "||", "=", "<", ">", "!", "(", ")", "{", "}", ",", "." };
                QString symbol;
                for (const char* candidate : symbols) {
                    if (QStringView(_text).mid(index).startsWith(QLatin1String(candidate))) {
                        symbol = QLatin1String(candidate);
                        break;
                    }
                }
                if (symbol.isEmpty())
                    fail(QStringLiteral("unexpected character \"%1\"").arg(character), start);
                index += symbol.size();
                _tokens.push_back({ Token::Symbol, symbol, 0, start });
            }
        }
        // The End token sits at the text length, so an error at the end reports a position one
        // past the last character.
        _tokens.push_back({ Token::End, QStringLiteral("end of text"), 0, length });
    }

    const Token& current() const { return _tokens[_position]; }
    bool isSymbol(const char* symbol) const
    {
        return current().kind == Token::Symbol && current().text == QLatin1String(symbol);
    }
    bool isKeyword(const char* keyword) const
    {
        // Keywords compare case-insensitively, so AND, and and And are the same, while "node" and
        // the key names in parseItemKey and parseStringKey are matched case-sensitively.
        return current().kind == Token::Identifier
            && current().text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }
    void expectSymbol(const char* symbol)
    {
        if (!isSymbol(symbol))
            fail(QStringLiteral("expected \"%1\"").arg(QLatin1String(symbol)));
        ++_position;
    }

    NodePtr parseOr(int depth)
    {
        std::vector<NodePtr> operands;
        operands.push_back(parseAnd(depth));
        while (isKeyword("or") || isSymbol("||")) {
            ++_position;
            operands.push_back(parseAnd(depth));
        }
        // Operators of one precedence are gathered into one flat node: "a or b or c" makes a
        // single OrNode of three, and a lone operand is returned as is, without a wrapper.
        return operands.size() == 1 ? std::move(operands.front()) : std::make_unique<OrNode>(std::move(operands));
    }

    NodePtr parseAnd(int depth)
    {
        std::vector<NodePtr> operands;
        operands.push_back(parseNot(depth));
        while (isKeyword("and") || isSymbol("&&")) {
            ++_position;
            operands.push_back(parseNot(depth));
        }
        return operands.size() == 1 ? std::move(operands.front()) : std::make_unique<AndNode>(std::move(operands));
    }

    NodePtr parseNot(int depth)
    {
        // Depth grows only at "not" and at each opening parenthesis, so this check bounds the
        // recursion along those two paths; going past maximumNesting levels is refused.
        if (depth > maximumNesting)
            fail(QStringLiteral("nested too deeply"));
        if (isKeyword("not") || isSymbol("!")) {
            ++_position;
            return std::make_unique<NotNode>(parseNot(depth + 1));
        }
        if (isSymbol("(")) {
            ++_position;
            NodePtr inner = parseOr(depth + 1);
            expectSymbol(")");
            return inner;
        }
        // Checked before parseComparison so these words are not taken for operands.
        if (isKeyword("truepredicate") || isKeyword("falsepredicate")) {
            const bool value = isKeyword("truepredicate");
            ++_position;
            return std::make_unique<ConstantNode>(value);
        }
        return parseComparison();
    }

    NodePtr parseComparison()
    {
        std::unique_ptr<Operand> left = parseOperand();
        // IN is tried before the comparison operators; the values inside the braces must be
        // literals, and "{ }" gives an empty set.
        if (isKeyword("in")) {
            ++_position;
            expectSymbol("{");
            std::vector<Value> values;
            if (!isSymbol("}")) {
                values.push_back(parseLiteral());
                while (isSymbol(",")) {
                    ++_position;
                    values.push_back(parseLiteral());
                }
            }
            expectSymbol("}");
            return std::make_unique<InNode>(std::move(left), std::move(values));
        }
        const Comparison comparison = parseComparisonOperator();
        // The right operand goes through parseOperand as well, so it may be a key path and two
        // item values can be compared, e.g. node.name = node.parent.
        return std::make_unique<ComparisonNode>(comparison, std::move(left), parseOperand());
    }

    Comparison parseComparisonOperator()
    {
        // The order of entries does not matter here: the tokenizer has already made "==" and "<="
        // whole tokens, and isSymbol compares the whole text.
        static const std::pair<const char*, Comparison> symbols[] = {
            { "=", Comparison::Equal },
            { "==", Comparison::Equal },
            { "!=", Comparison::NotEqual },
            { "<>", Comparison::NotEqual },
            { "<", Comparison::Less },
            { "<=", Comparison::LessOrEqual },
            { ">", Comparison::Greater },
            { ">=", Comparison::GreaterOrEqual },
        };
        static const std::pair<const char*, Comparison> keywords[] = {
            { "beginswith", Comparison::BeginsWith },
            { "endswith", Comparison::EndsWith },
            { "contains", Comparison::Contains },
        };
        for (const auto& [symbol, comparison] : symbols) {
            if (isSymbol(symbol)) {
                ++_position;
                return comparison;
            }
        }
        for (const auto& [keyword, comparison] : keywords) {
            if (isKeyword(keyword)) {
                ++_position;
                return comparison;
            }
        }
        // fail never returns, so no value is needed after it.
        fail(QStringLiteral("expected a comparison"));
    }

    Value parseLiteral()
    {
        const Token& token = current();
        Value value;
        // Only string and number tokens and the words true/yes and false/no (in any case) are
        // literals; any other token, End included, fails.
        if (token.kind == Token::String)
            value = token.text;
        else if (token.kind == Token::Number)
            value = token.number;
        else if (isKeyword("true") || isKeyword("yes"))
            value = true;
        else if (isKeyword("false") || isKeyword("no"))
            value = false;
        else
            fail(QStringLiteral("expected a value"));
        ++_position;
        return value;
    }

    std::unique_ptr<Operand> parseOperand()
    {
        // Anything that is not an identifier, or is one of the boolean words, is parsed as a
        // literal; every other identifier must be exactly "node", followed by a dot and an item
        // key.
        if (current().kind != Token::Identifier || isKeyword("true") || isKeyword("yes") || isKeyword("false")
            || isKeyword("no"))
            return std::make_unique<LiteralOperand>(parseLiteral());
        if (current().text != QLatin1String("node"))
            fail(QStringLiteral("unknown key path \"%1\"").arg(current().text));
        ++_position;
        expectSymbol(".");
        const ItemKey key = parseItemKey();
        std::vector<StringKey> stringKeys;
        // Each further ".key" is a string key that KeyPathOperand applies in order, e.g.
        // node.name.pathExtension.lowercaseString.
        while (isSymbol(".")) {
            ++_position;
            stringKeys.push_back(parseStringKey());
        }
        return std::make_unique<KeyPathOperand>(key, std::move(stringKeys));
    }

    ItemKey parseItemKey()
    {
        static const std::pair<const char*, ItemKey> keys[] = {
            { "name", ItemKey::Name },
            { "path", ItemKey::Path },
            { "parent", ItemKey::Parent },
            { "size", ItemKey::Size },
            { "fileSize", ItemKey::Size },
            { "isFile", ItemKey::IsFile },
            { "isDirectory", ItemKey::IsDirectory },
            { "fileType", ItemKey::FileType },
            { "creatorCode", ItemKey::CreatorCode },
        };
        for (const auto& [name, key] : keys) {
            if (current().kind == Token::Identifier && current().text == QLatin1String(name)) {
                ++_position;
                return key;
            }
        }
        fail(QStringLiteral("unknown key \"%1\"").arg(current().text));
    }

    StringKey parseStringKey()
    {
        static const std::pair<const char*, StringKey> keys[] = {
            { "pathExtension", StringKey::PathExtension },
            { "lastPathComponent", StringKey::LastPathComponent },
            { "lowercaseString", StringKey::LowercaseString },
            { "uppercaseString", StringKey::UppercaseString },
            { "length", StringKey::Length },
        };
        for (const auto& [name, key] : keys) {
            if (current().kind == Token::Identifier && current().text == QLatin1String(name)) {
                ++_position;
                return key;
            }
        }
        fail(QStringLiteral("unknown key \"%1\"").arg(current().text));
    }

    QString _text;
    std::vector<Token> _tokens;
    // Index of the current token; it advances only past matched tokens, and End never matches, so
    // it never moves beyond the last token.
    std::size_t _position = 0;
};

} // namespace

OQPredicate::OQPredicate(QString text, std::unique_ptr<Node> root)
    : _text(std::move(text))
    , _root(std::move(root))
{
}

OQPredicate::~OQPredicate() = default;

std::shared_ptr<const OQPredicate> OQPredicate::parse(const QString& text)
{
    Parser parser(text);
    NodePtr root = parser.parse();
    // The constructor is private, so make_shared cannot reach it; the object is created with new
    // and handed straight to the shared_ptr. Parse errors have already thrown by this point.
    return std::shared_ptr<const OQPredicate>(new OQPredicate(text, std::move(root)));
}

bool OQPredicate::evaluate(const OQBackupFilterItem& item) const
{
    // The root is never null, because only parse builds a predicate and it either supplies a tree
    // or throws.
    return _root->evaluate(item);
}
