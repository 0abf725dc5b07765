#pragma once
// The language of one kmxdisp run: every message it prints is in it. kmxdisp's own texts
// are written in both languages where they are used; the console session's messages
// (Russian, as the window shows them) are put into English here.
#include <QString>
#include <optional>

namespace kmx::disp
{

enum class ScriptLanguage { Russian, English };

// "ru" or "en"; nothing for anything else.
std::optional<ScriptLanguage> parseScriptLanguage(const QString& text);
// Russian when $LANG (or $LC_ALL, $LC_MESSAGES before it) names Russian, else English.
ScriptLanguage scriptLanguageFromEnvironment();

void setScriptLanguage(ScriptLanguage language);
ScriptLanguage scriptLanguage();

// One of kmxdisp's own texts, in the language of the run.
QString say(const char* russian, const char* english);
// A message of the console session or its checks, in the language of the run.
QString sessionText(const QString& russian);

} // namespace kmx::disp
