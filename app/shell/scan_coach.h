// The kinds of the scanner's coach line and the arms under which the engine repeats its warnings.
#pragma once

namespace tandrel {

enum class CoachKind { hit, idle, warn };

enum class CoachArm { langPack, jpPack, jpNoCode, nonEnglish, silverSp, unsupportedLang, packMiss };

}  // namespace tandrel
