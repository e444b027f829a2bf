/*
 * Parses two narrow AppleScript shapes into shell command text, and splits such command text into
 * words. tokenise turns a script into words, strings, ampersands and line ends, and Reader walks
 * those tokens with expect... calls whose failures read like the script runner's own errors.
 * readPieces and readCommand read a "do shell script" expression joined with "&" and its "with"
 * clauses. readShellScriptCall accepts an on-run handler that binds argument items to variables
 * and runs one command. readBatchShellScript accepts a fixed loop over every argument with logging
 * and an error handler, and expands one command, done line and error line per argument.
 * splitSimpleCommand breaks a command into words and refuses anything that needs a real shell.
 */
#include "tools/mac-standins/AppleScriptCommand.h"

#include <vector>

namespace kvl::standin
{
namespace
{
    // value holds a word's text or a string's decoded contents; it is empty for the other kinds.
    struct Token
    {
        enum Kind
        {
            word,
            text,
            ampersand,
            lineEnd,
            end
        };

        Kind kind = end;
        juce::String value;
    };

    // Positions are not tracked, so the reported range always spans the whole script: a
    // 10-character script gives "0:10: syntax error: ... (-2741)".
    juce::Result syntaxError (const juce::String& script, const juce::String& message)
    {
        return juce::Result::fail ("0:" + juce::String (script.length()) + ": syntax error: " + message + " (-2741)");
    }

    juce::Result executionError (const juce::String& script, const juce::String& message, int number)
    {
        return juce::Result::fail ("0:" + juce::String (script.length()) + ": execution error: " + message + " (" + juce::String (number) + ")");
    }

    // Appends to tokens and always finishes with a lineEnd and then an end token, so a last
    // statement needs no trailing newline and Reader never reads past the vector.
    juce::Result tokenise (const juce::String& script, std::vector<Token>& tokens)
    {
        auto p = script.getCharPointer();

        while (! p.isEmpty())
        {
            const auto c = *p;

            if (c == ' ' || c == '\t')
            {
                ++p;
            }
            else if (c == 0x00ac) // "¬" continues the line
            {
                // Skips the blanks after it and one CR, LF or CRLF without emitting a lineEnd, so
                // the next line joins this statement.
                ++p;

                while (*p == ' ' || *p == '\t')
                    ++p;

                if (*p == '\r')
                    ++p;

                if (*p == '\n')
                    ++p;
            }
            else if (c == '\n' || c == '\r')
            {
                // Each CR and each LF yields its own lineEnd, so CRLF gives two; skipLineEnds
                // absorbs runs of them.
                tokens.push_back ({ Token::lineEnd, {} });
                ++p;
            }
            else if (c == '-' && juce::CharacterFunctions::isDigit (p[1]))
            {
                // "-" followed by a digit starts a negative number, so "-12" becomes the single
                // word "-12", while "--" starts a comment.
                juce::String value = juce::String::charToString (p.getAndAdvance());

                while (juce::CharacterFunctions::isDigit (*p))
                    value += p.getAndAdvance();

                tokens.push_back ({ Token::word, value });
            }
            else if (c == '-' && p[1] == '-')
            {
                // The comment stops before the line break, which still yields a lineEnd on the
                // next pass.
                while (! p.isEmpty() && *p != '\n' && *p != '\r')
                    ++p;
            }
            else if (c == '&')
            {
                tokens.push_back ({ Token::ampersand, "&" });
                ++p;
            }
            else if (c == '"')
            {
                // Only \n, \t and \r are decoded; any other escaped character stands for itself,
                // so \" gives " and "a\qb" gives "aqb".
                juce::String value;
                ++p;

                for (;;)
                {
                    if (p.isEmpty())
                        return syntaxError (script, "Expected \"\"\" but found end of script.");

                    auto d = p.getAndAdvance();

                    if (d == '"')
                        break;

                    if (d == '\\')
                    {
                        if (p.isEmpty())
                            return syntaxError (script, "Expected \"\"\" but found end of script.");

                        d = p.getAndAdvance();
                        d = d == 'n' ? '\n' : d == 't' ? '\t'
                                          : d == 'r'   ? '\r'
                                                       : d;
                    }

                    value += d;
                }

                tokens.push_back ({ Token::text, value });
            }
            else if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_')
            {
                // A word may start with a digit, as in "12"; expectName later rejects such words
                // as identifiers.
                juce::String value;

                while (juce::CharacterFunctions::isLetterOrDigit (*p) || *p == '_')
                    value += p.getAndAdvance();

                tokens.push_back ({ Token::word, value });
            }
            else
            {
                // Any other character, such as "(", fails the whole script.
                return syntaxError (script, "Unknown token \"" + juce::String::charToString (c) + "\".");
            }
        }

        tokens.push_back ({ Token::lineEnd, {} });
        tokens.push_back ({ Token::end, {} });
        return juce::Result::ok();
    }

    /** Reads tokens in order; every expect... fails with the runner's
        syntax error naming what it found instead. */
    class Reader
    {
    public:
        // Holds script by reference, so the script must outlive the reader; the tokens are owned.
        Reader (const juce::String& s, std::vector<Token> t) : script (s),
                                                               tokens (std::move (t)) {}

        // position never passes the final end token, because every advance consumes a token of
        // another kind.
        const Token& peek() const { return tokens[position]; }

        bool nextIsWord (const char* word) const { return peek().kind == Token::word && peek().value.equalsIgnoreCase (word); }

        // Stops at the first mismatch; the words matched before it stay consumed.
        juce::Result expectWords (std::initializer_list<const char*> words)
        {
            for (const auto* word : words)
            {
                if (! nextIsWord (word))
                    return unexpected ("\"" + juce::String (word) + "\"");

                ++position;
            }

            return juce::Result::ok();
        }

        juce::Result expectName (juce::String& name)
        {
            // An identifier is a word whose first character is not a digit.
            if (peek().kind != Token::word || juce::CharacterFunctions::isDigit (peek().value[0]))
                return unexpected ("identifier");

            name = tokens[position++].value;
            return juce::Result::ok();
        }

        juce::Result expectNumber (juce::String& number)
        {
            const auto& value = peek().value;

            // A number is digits with an optional leading '-'; the lone "-" is ruled out
            // separately because an empty remainder passes containsOnly. "-12" and "3" pass, "1a"
            // fails.
            if (peek().kind != Token::word || value.isEmpty() || ! value.substring (value.startsWithChar ('-') ? 1 : 0).containsOnly ("0123456789")
                || value == "-")
                return unexpected ("number");

            number = tokens[position++].value;
            return juce::Result::ok();
        }

        juce::Result expectText (juce::String& text)
        {
            if (peek().kind != Token::text)
                return unexpected ("string");

            text = tokens[position++].value;
            return juce::Result::ok();
        }

        juce::Result expectLineEnd()
        {
            // Requires at least one line end and then swallows the rest, so blank lines between
            // statements are allowed.
            if (peek().kind != Token::lineEnd)
                return unexpected ("end of line");

            skipLineEnds();
            return juce::Result::ok();
        }

        void skipLineEnds()
        {
            while (peek().kind == Token::lineEnd)
                ++position;
        }

        bool skipAmpersand()
        {
            if (peek().kind != Token::ampersand)
                return false;

            ++position;
            return true;
        }

        bool atEnd() const { return peek().kind == Token::end; }

    private:
        // Names what was found instead: expecting "run" and finding the word go gives "Expected
        // "run" but found identifier "go".".
        juce::Result unexpected (const juce::String& wanted) const
        {
            const auto& found = peek();
            const auto what = found.kind == Token::word      ? "identifier \"" + found.value + "\""
                              : found.kind == Token::text    ? juce::String ("string")
                              : found.kind == Token::lineEnd ? juce::String ("end of line")
                              : found.kind == Token::end     ? juce::String ("end of script")
                                                             : juce::String ("\"&\"");
            return syntaxError (script, "Expected " + wanted + " but found " + what + ".");
        }

        const juce::String& script;
        std::vector<Token> tokens;
        size_t position = 0;
    };

    // Characters with a special meaning to a shell; newlines are included, so multi-line commands
    // are refused.
    bool isShellSpecial (juce::juce_wchar c)
    {
        return juce::String ("|&;<>()$`*?[]#~{}\n\r").containsChar (c);
    }

    /** One piece of a text joined with "&": a literal, a variable's value,
        or its quoted form. */
    struct Piece
    {
        enum Kind
        {
            literal,
            value,
            quotedValue
        };

        Kind kind;
        juce::String text; ///< the literal, or the variable's name
    };

    /** Pieces joined by "&", each a string, a variable of `known` or the
        quoted form of one. */
    juce::Result readPieces (Reader& reader, const juce::String& script, const juce::StringArray& known, std::vector<Piece>& pieces)
    {
        // Reads at least one piece and goes on while an "&" follows. For example, "echo " & quoted
        // form of f yields a literal "echo " and a quotedValue for f.
        do
        {
            juce::String piece;

            if (reader.peek().kind == Token::text)
            {
                if (auto r = reader.expectText (piece); r.failed())
                    return r;

                pieces.push_back ({ Piece::literal, piece });
                // continue in a do-while jumps to the condition, so an "&" after a string is still
                // honoured.
                continue;
            }

            const bool quoted = reader.nextIsWord ("quoted");

            if (quoted)
                if (auto r = reader.expectWords ({ "quoted", "form", "of" }); r.failed())
                    return r;

            juce::String name;

            if (auto r = reader.expectName (name); r.failed())
                return r;

            // A name outside known fails like an undefined variable, with error -2753.
            if (! known.contains (name))
                return executionError (script, "The variable " + name + " is not defined.", -2753);

            pieces.push_back ({ quoted ? Piece::quotedValue : Piece::value, name });
        } while (reader.skipAmpersand());

        return juce::Result::ok();
    }

    /** "do shell script PIECES" with its clauses, in any order. */
    juce::Result readCommand (Reader& reader, const juce::String& script, const juce::StringArray& known, std::vector<Piece>& pieces, ShellScriptCall& call)
    {
        if (auto r = reader.expectWords ({ "do", "shell", "script" }); r.failed())
            return r;

        if (auto r = readPieces (reader, script, known, pieces); r.failed())
            return r;

        // Clauses may repeat in any order; a later prompt replaces an earlier one. The result for
        // "with" is not checked because nextIsWord has just matched it.
        while (reader.nextIsWord ("with"))
        {
            reader.expectWords ({ "with" });

            if (reader.nextIsWord ("administrator"))
            {
                if (auto r = reader.expectWords ({ "administrator", "privileges" }); r.failed())
                    return r;

                call.withAdministratorPrivileges = true;
            }
            else if (auto r = reader.expectWords ({ "prompt" }); r.failed() || (r = reader.expectText (call.prompt)).failed())
            {
                // After "with", anything other than "administrator" must be "prompt" followed by a
                // string; the first failure is returned.
                return r;
            }
        }

        return juce::Result::ok();
    }

    /** The pieces joined, with the variables' values in `values` in the
        order of known (the value of a variable missing there is empty). */
    juce::String joined (const std::vector<Piece>& pieces, const juce::StringPairArray& values)
    {
        // Values are spliced in as they stand; for example, "rm " & quoted form of f with f = it's
        // gives rm 'it'\''s'.
        juce::String text;

        for (const auto& piece : pieces)
            text += piece.kind == Piece::literal       ? piece.text
                    : piece.kind == Piece::quotedValue ? quotedForm (values[piece.text])
                                                       : values[piece.text];

        return text;
    }
} // namespace

juce::String quotedForm (const juce::String& text)
{
    // Closes the quote, adds an escaped quote and reopens it for each ', so a'b becomes 'a'\''b',
    // which the shell reads back as a'b.
    return "'" + text.replace ("'", "'\\''") + "'";
}

// Accepts "on run X", one or more "set V to item N of X" lines, one "do shell script" line and
// "end run". If a later step fails, call may already hold the prompt or privilege flag set by
// readCommand.
juce::Result readShellScriptCall (const juce::String& script, const juce::StringArray& arguments, ShellScriptCall& call)
{
    std::vector<Token> tokens;

    if (auto read = tokenise (script, tokens); read.failed())
        return read;

    Reader reader (script, std::move (tokens));
    juce::String argvName;
    juce::StringArray variables, indices;
    juce::Result result = juce::Result::ok();

    // Each step runs only while the ones before it succeeded.
    const auto step = [&result] (auto&& f)
    {
        // Once a step fails, every later step is skipped and result keeps the first error.
        if (result.wasOk())
            result = f();
    };

    // Blank lines before the handler are allowed.
    reader.skipLineEnds();
    step ([&]
          { return reader.expectWords ({ "on", "run" }); });
    step ([&]
          { return reader.expectName (argvName); });
    step ([&]
          { return reader.expectLineEnd(); });

    // "set V to item N of argv", once for each argument the script uses.
    do
    {
        // Reads at least one set line; the loop ends on the first failure or when the next
        // statement does not start with "set".
        juce::String variable, index, argvAgain;

        step ([&]
              { return reader.expectWords ({ "set" }); });
        step ([&]
              { return reader.expectName (variable); });
        step ([&]
              { return reader.expectWords ({ "to", "item" }); });
        step ([&]
              { return reader.expectNumber (index); });
        step ([&]
              { return reader.expectWords ({ "of" }); });
        step ([&]
              { return reader.expectName (argvAgain); });
        step ([&]
              { return reader.expectLineEnd(); });

        // The list after "of" must be the handler's own parameter; any other name is reported as
        // undefined.
        if (result.wasOk() && argvAgain != argvName)
            result = executionError (script, "The variable " + argvAgain + " is not defined.", -2753);

        // A variable set twice holds its last value.
        if (const auto earlier = variables.indexOf (variable); earlier >= 0)
        {
            // variables and indices are parallel arrays, so both drop the same entry to keep their
            // positions aligned.
            variables.remove (earlier);
            indices.remove (earlier);
        }

        // The index stays as text until it is checked against the real arguments below.
        variables.add (variable);
        indices.add (index);
    } while (result.wasOk() && reader.nextIsWord ("set"));

    std::vector<Piece> pieces;

    // Only variables set above can appear in the command.
    step ([&]
          { return readCommand (reader, script, variables, pieces, call); });

    step ([&]
          { return reader.expectLineEnd(); });
    step ([&]
          { return reader.expectWords ({ "end", "run" }); });
    step ([&]
          { return reader.expectLineEnd(); });

    if (result.failed())
        return result;

    // Any token after "end run", such as another handler, is rejected; trailing blank lines were
    // already swallowed.
    if (! reader.atEnd())
        return syntaxError (script, "Expected end of script but found more.");

    juce::StringPairArray values;

    for (int i = 0; i < variables.size(); ++i)
    {
        // Items are 1-based: item 1 is arguments[0]. Every variable is checked, whether or not the
        // command uses it, so with two arguments an "item 3" fails with -1728.
        const auto item = indices[i].getIntValue();

        if (item < 1 || item > arguments.size())
            return executionError (script, juce::String::fromUTF8 ("Can\xe2\x80\x99t get item ") + indices[i] + " of the script\'s arguments.", -1728);

        // Each name appears once here, because a repeated set removed the earlier entry.
        values.set (variables[i], arguments[item - 1]);
    }

    call.command = joined (pieces, values);
    return juce::Result::ok();
}

// Accepts only the fixed shape "on run A / repeat with i from 1 to count of A / set v to item i of
// A / try / do shell script ... / log ... / on error e number n / log ... / if n is N then exit
// repeat / end try / end repeat / end run", with any names.
juce::Result readBatchShellScript (const juce::String& script, const juce::StringArray& arguments, BatchShellScript& batch)
{
    std::vector<Token> tokens;

    if (auto read = tokenise (script, tokens); read.failed())
        return read;

    Reader reader (script, std::move (tokens));
    // These hold the names and numbers the script chooses; they are compared with each other once
    // parsing succeeds.
    juce::String argvName, index, first, argvInCount, variable, indexAgain, argvInItem, errorText, errorNumber, testedNumber, cancelNumber;
    std::vector<Piece> command, doneLog, errorLog;
    juce::Result result = juce::Result::ok();

    const auto step = [&result] (auto&& f)
    {
        if (result.wasOk())
            result = f();
    };

    // Shorthands that wrap the common expectations in step, so one failure silences all later
    // ones.
    const auto words = [&] (std::initializer_list<const char*> expected)
    { step ([&]
            { return reader.expectWords (expected); }); };
    const auto name = [&] (juce::String& into)
    { step ([&]
            { return reader.expectName (into); }); };
    const auto lineEnd = [&]
    { step ([&]
            { return reader.expectLineEnd(); }); };

    reader.skipLineEnds();
    words ({ "on", "run" });
    name (argvName);
    lineEnd();
    words ({ "repeat", "with" });
    name (index);
    words ({ "from" });
    step ([&]
          { return reader.expectNumber (first); });
    words ({ "to", "count", "of" });
    name (argvInCount);
    lineEnd();
    words ({ "set" });
    name (variable);
    words ({ "to", "item" });
    name (indexAgain);
    words ({ "of" });
    name (argvInItem);
    lineEnd();
    words ({ "try" });
    lineEnd();
    // The command may use only the loop variable and the loop index.
    step ([&]
          { return readCommand (reader, script, { variable, index }, command, batch.call); });
    lineEnd();
    words ({ "log" });
    step ([&]
          { return readPieces (reader, script, { variable, index }, doneLog); });
    lineEnd();
    words ({ "on", "error" });
    name (errorText);
    words ({ "number" });
    name (errorNumber);
    lineEnd();
    words ({ "log" });
    // The error log may also use the error text and number bound by "on error".
    step ([&]
          { return readPieces (reader, script, { variable, index, errorText, errorNumber }, errorLog); });
    lineEnd();
    words ({ "if" });
    name (testedNumber);
    words ({ "is" });
    step ([&]
          { return reader.expectNumber (cancelNumber); });
    words ({ "then", "exit", "repeat" });
    lineEnd();
    words ({ "end", "try" });
    lineEnd();
    words ({ "end", "repeat" });
    lineEnd();
    words ({ "end", "run" });
    lineEnd();

    if (result.failed())
        return result;

    if (! reader.atEnd())
        return syntaxError (script, "Expected end of script but found more.");

    // Both "count of" and "item ... of" must name the handler's parameter; otherwise the error
    // reads as an undefined variable.
    for (const auto& used : { argvInCount, argvInItem })
        if (used != argvName)
            return executionError (script, "The variable " + used + " is not defined.", -2753);

    // Only a loop from 1, indexed by its own counter, whose test reads the caught error number is
    // accepted.
    if (first != "1" || indexAgain != index || testedNumber != errorNumber)
        return syntaxError (script, "Only a loop over every argument that ends when the prompt is dismissed is understood.");

    batch.cancelNumber = cancelNumber.getIntValue();
    // The three lists grow in step, one entry per argument, so entry i of each belongs to argument
    // i + 1.
    batch.commands.clear();
    batch.doneLines.clear();
    batch.errorLines.clear();

    for (int i = 0; i < arguments.size(); ++i)
    {
        juce::StringPairArray values;
        values.set (variable, arguments[i]);
        // The loop index is 1-based text: the third argument gets "3".
        values.set (index, juce::String (i + 1));
        batch.commands.add (joined (command, values));
        batch.doneLines.add (joined (doneLog, values));

        // The error number is filled in when the error happens.
        values.set (errorText, "{error}");
        // These placeholders stay literal in errorLines; if the log uses their quoted form, they
        // appear inside single quotes, as '{error}'.
        values.set (errorNumber, "{number}");
        batch.errorLines.add (joined (errorLog, values));
    }

    return juce::Result::ok();
}

// Splits a command the way a POSIX shell splits a plain word list: blanks separate words, single
// quotes keep text literally, double quotes allow escapes, and a backslash outside quotes escapes
// the next character. Words is cleared first and is left partly filled on refusal.
juce::Result splitSimpleCommand (const juce::String& command, juce::StringArray& words)
{
    words.clear();
    juce::String word;
    // inWord lets an empty quoted pair such as '' still produce an empty word.
    bool inWord = false;
    auto p = command.getCharPointer();

    const auto refuse = [] (const juce::String& why)
    { return juce::Result::fail ("sh: this system runs only simple commands: " + why); };

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (c == ' ' || c == '\t')
        {
            // A run of blanks ends one word and yields no empty words.
            if (inWord)
                words.add (word);

            word.clear();
            inWord = false;
        }
        else if (c == '\'')
        {
            // Quoted and unquoted parts join into one word: a'b c'd gives "ab cd", and 'a'\''b'
            // gives a'b.
            inWord = true;

            for (;;)
            {
                if (p.isEmpty())
                    return refuse ("unterminated quote");

                const auto d = p.getAndAdvance();

                if (d == '\'')
                    break;

                word += d;
            }
        }
        else if (c == '"')
        {
            inWord = true;

            for (;;)
            {
                if (p.isEmpty())
                    return refuse ("unterminated quote");

                auto d = p.getAndAdvance();

                if (d == '"')
                    break;

                if (d == '$' || d == '`')
                    return refuse ("substitution inside quotes");

                // A backslash before any other character is kept, so "a\n" keeps both the
                // backslash and the n.
                if (d == '\\' && juce::String ("\"\\$`").containsChar (*p))
                    d = p.getAndAdvance();

                word += d;
            }
        }
        else if (c == '\\')
        {
            if (p.isEmpty())
                return refuse ("backslash at the end");

            inWord = true;
            word += p.getAndAdvance();
        }
        else if (isShellSpecial (c))
        {
            // A special character outside quotes, such as the "|" in "ls | wc", refuses the whole
            // command.
            return refuse ("\"" + juce::String::charToString (c) + "\"");
        }
        else
        {
            inWord = true;
            // Every other character, non-ASCII included, is part of the current word.
            word += c;
        }
    }

    if (inWord)
        words.add (word);

    // An empty or blank-only command yields no words and is refused.
    return words.isEmpty() ? refuse ("no command") : juce::Result::ok();
}
} // namespace kvl::standin
