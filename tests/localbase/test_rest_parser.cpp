/*
 * Checks the parser that turns REST query strings into select lists, filters, logic trees, order
 * terms and paging. Accepted input is mostly flattened by the describe() overloads into a compact
 * text, so that a whole tree is compared with one expected string. Refused input must throw
 * RestError, and the table-driven tests also require status 400 and code PGRST100. Select lists,
 * filters and logic trees run from parameter tables, while ordering, whole queries and nesting
 * depth have tests of their own.
 */
#include "rest_parser.h"

#include <gtest/gtest.h>

using namespace localbase::rest;

namespace {

// Writes an item back in request syntax, alias:name::cast for a column and
// alias:name!hint(children) for an embed, recursing into the children. Names are printed without
// quotes, so an expected text shows what the parser stored and not how it was typed.
QString describe(const SelectItem& item)
{
    switch (item.kind) {
    case SelectItem::Kind::Star: return "*";
    case SelectItem::Kind::Column:
        return (item.alias.isEmpty() ? QString() : item.alias + ":") + item.name
            + (item.cast.isEmpty() ? QString() : "::" + item.cast);
    // The parentheses are printed even without children, which keeps the embed "items()" distinct
    // from a column called items.
    case SelectItem::Kind::Embed: {
        QStringList children;
        for (const SelectItem& c : item.children)
            children << describe(c);
        return (item.alias.isEmpty() ? QString() : item.alias + ":") + item.name
            + (item.hints.isEmpty() ? QString() : "!" + item.hints.join("!")) + "(" + children.join(",") + ")";
    }
    }
    return {};
}

// An empty vector would print as an empty string, so the case that expects "*" for empty input
// proves that the parser itself supplies the star.
QString describe(const std::vector<SelectItem>& items)
{
    QStringList parts;
    for (const SelectItem& i : items)
        parts << describe(i);
    return parts.join(",");
}

// Prints a leaf as column.op[value] and a group as and(...) or or(...). Negation is kept in two
// places and printed in two: a filter's own after the column, as in "a.not.eq[1]", a condition's
// in front, as in "not.d.is[null]". The brackets make empty values and outer blanks visible.
QString describe(const Condition& c)
{
    QString s;
    if (c.kind == Condition::Kind::Leaf) {
        const Filter& f = c.filter;
        s = f.column + "." + (f.negate ? "not." : "") + opName(f.op) + "[";
        // List elements are joined with "|" so that a comma inside one stays recognisable:
        // in.(1,"2,3") prints as [1|2,3], two elements and not three.
        s += f.op == Op::In ? f.values.join("|") : f.value;
        s += "]";
    } else {
        QStringList parts;
        for (const Condition& child : c.children)
            parts << describe(child);
        s = QString(c.kind == Condition::Kind::And ? "and" : "or") + "(" + parts.join(",") + ")";
    }
    return c.negate ? "not." + s : s;
}

// The parsed field is the text describe() must give, not a second input.
struct SelectCase {
    const char* input;
    const char* parsed;
};

class SelectParsing : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectParsing, ReadsTheList)
{
    EXPECT_EQ(describe(parseSelect(QString::fromUtf8(GetParam().input))), QString::fromUtf8(GetParam().parsed));
}

// Most inputs come back unchanged. The others show what is normalised: an empty list becomes "*",
// the blank after a comma is dropped, and quotes are removed, so "a,b" is a single name that
// contains a comma.
INSTANTIATE_TEST_SUITE_P(
    Lists, SelectParsing,
    ::testing::Values(SelectCase{"*", "*"}, SelectCase{"", "*"},
                      SelectCase{"collection_id,thumbnail_url,created_at", "collection_id,thumbnail_url,created_at"},
                      SelectCase{"collection_id,user_id,role,joined_at,profiles:user_id(email,display_name)",
                                 "collection_id,user_id,role,joined_at,profiles:user_id(email,display_name)"},
                      SelectCase{"n:name::text, id", "n:name::text,id"},
                      SelectCase{"*,owner:profiles!collections_owner_id_fkey!inner(*)",
                                 "*,owner:profiles!collections_owner_id_fkey!inner(*)"},
                      SelectCase{"items()", "items()"},
                      SelectCase{"\"odd name\",x:\"a,b\"", "odd name,x:a,b"}));

class SelectRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(SelectRejects, WithParseError)
{
    try {
        parseSelect(QString::fromUtf8(GetParam()));
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test as well.
        FAIL() << "accepted " << GetParam();
    } catch (const RestError& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_EQ(e.code, "PGRST100");
    }
}

// Besides broken syntax this fixes the limits of the accepted grammar: an embed inside an embed, a
// JSON arrow, a hint without parentheses and a quoted cast are all refused.
INSTANTIATE_TEST_SUITE_P(Bad, SelectRejects,
                         ::testing::Values("id,", "id))", "(id)", "a:b:c", "id;drop table items", "\"id",
                                           "\"\"", "id--x", "a(b(c))", "title->>x", "id::", "a!b", "x:(y)", "id'",
                                           "id::\"text\""));

// Also used by FilterRejects, which reads only column and expression and leaves parsed empty.
struct FilterCase {
    const char* column;
    const char* expression;
    const char* parsed;
};

class FilterParsing : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterParsing, ReadsTheOperand)
{
    const FilterCase& c = GetParam();
    EXPECT_EQ(describe(parseFilter(QString::fromUtf8(c.column), QString::fromUtf8(c.expression))),
              QString::fromUtf8(c.parsed));
}

// Shows which values are rewritten: "*" becomes "%" for like and ilike, so *a_b* gives %a_b% with
// the underscore untouched, and the operand of "is" is lowercased. Elements of an in list lose
// their quotes and escapes, unlike a single top-level value.
INSTANTIATE_TEST_SUITE_P(
    Operators, FilterParsing,
    ::testing::Values(
        FilterCase{"id", "eq.abc", "id.eq[abc]"},
        // A top-level value is verbatim: quotes, commas and parentheses included.
        FilterCase{"title", "eq.\"a,b\"(c)", "title.eq[\"a,b\"(c)]"},
        FilterCase{"email", "eq. a@b.c ", "email.eq[ a@b.c ]"},
        FilterCase{"deleted_at", "is.null", "deleted_at.is[null]"},
        FilterCase{"thumbnail_url", "not.is.null", "thumbnail_url.not.is[null]"},
        FilterCase{"is_locked", "is.FALSE", "is_locked.is[false]"},
        FilterCase{"title", "ilike.*a_b*", "title.ilike[%a_b%]"},
        FilterCase{"title", "like.%x%", "title.like[%x%]"},
        FilterCase{"id", "in.(1,\"2,3\",\"a\\\"b\")", "id.in[1|2,3|a\"b]"},
        FilterCase{"id", "in.()", "id.in[]"},
        // Quotes count only around a whole element, as client libraries send them.
        FilterCase{"title", "in.(beta \"q\",\"a,b\")", "title.in[beta \"q\"|a,b]"},
        FilterCase{"title", "in.(\"x\"y,z)", "title.in[\"x\"y|z]"},
        FilterCase{"tags", "cs.{\"a,b\",c}", "tags.cs[{\"a,b\",c}]"},
        FilterCase{"n", "not.gte.5", "n.not.gte[5]"},
        FilterCase{"x", "eq.", "x.eq[]"}));

class FilterRejects : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterRejects, WithParseError)
{
    try {
        parseFilter(QString::fromUtf8(GetParam().column), QString::fromUtf8(GetParam().expression));
        FAIL() << "accepted " << GetParam().expression;
    } catch (const RestError& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_EQ(e.code, "PGRST100");
    }
}

// An in list must be closed by its last character and hold no stray parenthesis, so both "(a" and
// "(a)b)" fail. The quote in the column name is refused although the expression is valid.
INSTANTIATE_TEST_SUITE_P(Bad, FilterRejects,
                         ::testing::Values(FilterCase{"id", "abc", ""}, FilterCase{"id", "equals.1", ""},
                                           FilterCase{"id", "is.maybe", ""}, FilterCase{"id", "in.1,2", ""},
                                           FilterCase{"id", "in.(\"open", ""}, FilterCase{"i\"d", "eq.1", ""},
                                           FilterCase{"id", "in.(a)b)", ""}, FilterCase{"id", "in.(a", ""},
                                           FilterCase{"id", "eq(any).{1}", ""}));

// The key carries the outer operator, with an optional "not." in front; the value is the
// parenthesised list.
struct LogicCase {
    const char* key;
    const char* value;
    const char* parsed;
};

class LogicParsing : public ::testing::TestWithParam<LogicCase> {};

TEST_P(LogicParsing, ReadsTheTree)
{
    const LogicCase& c = GetParam();
    EXPECT_EQ(describe(parseLogicTree(QString::fromUtf8(c.key), QString::fromUtf8(c.value))),
              QString::fromUtf8(c.parsed));
}

// Inside a tree a quoted value is unquoted, because commas and parentheses would otherwise end it:
// "%x\"y\\z%" is read as %x"y\z%. Quoted closers do not count either, so the element "2)" leaves
// its in list open and "x}" leaves its braces open.
INSTANTIATE_TEST_SUITE_P(
    Trees, LogicParsing,
    ::testing::Values(
        LogicCase{"or", "(title.ilike.\"%a,b (c). d: e%\",note.ilike.\"%a,b (c). d: e%\")",
                  "or(title.ilike[%a,b (c). d: e%],note.ilike[%a,b (c). d: e%])"},
        LogicCase{"or", "(a.ilike.\"%x\\\"y\\\\z%\")", "or(a.ilike[%x\"y\\z%])"},
        LogicCase{"or", "(a.eq.1,and(b.gte.2,c.is.null),not.d.is.null)",
                  "or(a.eq[1],and(b.gte[2],c.is[null]),not.d.is[null])"},
        LogicCase{"not.and", "(a.not.eq.1,or(b.in.(1,\"2)\"),c.cs.{\"x}\",y}))",
                  "not.and(a.not.eq[1],or(b.in[1|2)],c.cs[{\"x}\",y}]))"},
        LogicCase{"or", "(title.ilike.*x*)", "or(title.ilike[%x%])"},
        LogicCase{"or", "(title.eq.)", "or(title.eq[])"},
        LogicCase{"or", "(a.in.(x \"y\",\"1,2\"),b.eq.c)", "or(a.in[x \"y\"|1,2],b.eq[c])"}));

class LogicRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(LogicRejects, WithParseError)
{
    try {
        parseLogicTree("or", QString::fromUtf8(GetParam()));
        FAIL() << "accepted " << GetParam();
    } catch (const RestError& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_EQ(e.code, "PGRST100");
    }
}

// Covers unbalanced groups, text after the closing parenthesis and empty groups. The value "x"y is
// refused here, whereas the same text as an element of an in list is kept as it stands.
INSTANTIATE_TEST_SUITE_P(Bad, LogicRejects,
                         ::testing::Values("title.eq.a", "(title.eq.a", "(title.eq.\"a)", "(title.eq.a))",
                                           "(title.eq.a);select 1", "()", "(and(a.eq.1)", "(a.eq.\"x\"y)",
                                           "(a.cs.{x)", "(\"a\".eq.1)"));

TEST(OrderParsing, ReadsDirectionAndNulls)
{
    const auto terms = parseOrder("position.asc.nullslast,created_at.desc.nullslast,name,x.nullsfirst");
    // Fatal, because the checks below index into the terms.
    ASSERT_EQ(terms.size(), 4u);
    EXPECT_EQ(terms[0].column, "position");
    EXPECT_FALSE(terms[0].descending);
    // nullsFirst has three states: true, false, and unset when the request does not say. Comparing
    // with an explicit optional keeps false apart from unset.
    EXPECT_EQ(terms[0].nullsFirst, std::optional<bool>(false));
    EXPECT_TRUE(terms[1].descending);
    EXPECT_EQ(terms[2].nullsFirst, std::nullopt);
    EXPECT_EQ(terms[3].nullsFirst, std::optional<bool>(true));
    for (const char* bad : {"a.up", "a.desc.asc", "a,", "a.desc.nullslast.x", "a;b"})
        EXPECT_THROW(parseOrder(bad), RestError) << bad;
}

TEST(QueryParsing, DecodesAndSortsKeys)
{
    // Escapes are decoded before the list is split, so %2C separates two columns. A plus sign
    // means a blank and %2B a real plus, which turns a+b%2Bc into "a b+c".
    const ParsedQuery q = parseQuery("select=id%2Ctitle&title=eq.a+b%2Bc&or=(x.eq.1)&limit=10&offset=5&apikey=k");
    ASSERT_TRUE(q.select);
    EXPECT_EQ(describe(*q.select), "id,title");
    // Only title and or become conditions; apikey is dropped and not taken for a column.
    ASSERT_EQ(q.where.size(), 2u);
    EXPECT_EQ(describe(q.where[0]), "title.eq[a b+c]");
    EXPECT_EQ(describe(q.where[1]), "or(x.eq[1])");
    EXPECT_EQ(q.limit, 10);
    EXPECT_EQ(q.offset, 5);
}

TEST(QueryParsing, ReadsQuotedColumnLists)
{
    // %22 is a double quote. The quotes are stripped from the names, and a quote left inside a
    // name is an error, as is a bare semicolon.
    const ParsedQuery q = parseQuery("columns=%22url%22,%22note%22,title");
    ASSERT_TRUE(q.columns);
    EXPECT_EQ(*q.columns, (QStringList{"url", "note", "title"}));
    EXPECT_THROW(parseQuery("columns=%22a%22b%22"), RestError);
    EXPECT_THROW(parseQuery("columns=a;b"), RestError);
}

// An empty limit is refused and not read as "no limit". A zero byte is caught after decoding, and
// a filter key with a dot is not accepted as a column.
TEST(QueryParsing, RejectsBadPagingAndNul)
{
    for (const char* bad : {"limit=-1", "limit=ten", "offset=1.5", "limit=", "x=eq.a%00b", "profiles.email=eq.x"})
        EXPECT_THROW(parseQuery(bad), RestError) << bad;
}

TEST(QueryParsing, TreatsFiltersAsArgumentsForProcedures)
{
    // With the second argument true, an unknown key becomes a name and value pair. "abc" has no
    // operator and would be refused as a filter, but select keeps its usual meaning and is not
    // counted as an argument.
    const ParsedQuery q = parseQuery("p_item_id=abc&select=*", true);
    ASSERT_EQ(q.arguments.size(), 1);
    EXPECT_EQ(q.arguments[0].first, "p_item_id");
    EXPECT_EQ(q.arguments[0].second, "abc");
    EXPECT_TRUE(q.where.empty());
}

} // namespace

namespace {

// A logic tree value with `groups` nested parenthesised groups.
QString nestedGroups(int groups)
{
    // For groups = 2 this gives "(or(id.is.null))": the outer pair counts as the first group, so
    // only groups - 1 operators are added. Needs groups to be at least 1.
    return "(" + QString("or(").repeated(groups - 1) + "id.is.null" + QString(")").repeated(groups);
}

// False covers both an accepted value and a RestError with another status or code.
bool refusedAsParseError(const QString& value)
{
    try {
        parseLogicTree("or", value);
    } catch (const RestError& e) {
        return e.status == 400 && e.code == "PGRST100";
    }
    return false;
}

TEST(LogicDepth, AcceptsTheLimitAndRefusesDeeper)
{
    // Tests both sides of the bound: the limit itself must parse and one level more must not.
    EXPECT_NO_THROW(parseLogicTree("or", nestedGroups(kMaxLogicDepth)));
    EXPECT_TRUE(refusedAsParseError(nestedGroups(kMaxLogicDepth + 1)));
    // Far beyond what the stack would allow without the bound.
    EXPECT_TRUE(refusedAsParseError(nestedGroups(300000)));
}

} // namespace
