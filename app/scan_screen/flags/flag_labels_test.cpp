// The opt-in labels of the settings rows.
#include "app/scan_screen/flags/flag_labels.h"

#include "app/diag/flag_upload.h"
#include "app/diag/telemetry_upload.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {
using namespace Qt::Literals::StringLiterals;

// Checks the label functions against a table of switch, id and expected text, then checks both
// telemetry states. The first row keeps an id while sending is off, which pins down that the
// switch wins over the id.
TEST(FlagLabels, SendingOffOnWithAndWithoutAnId)
{
    const struct {
        bool enabled;
        QString tester;
        std::optional<QString> as;
        QString label;
    } cases[] = {
        {false, u"0f3a12345678"_s, std::nullopt, u"Off"_s},
        {true, u"0f3a12345678"_s, u"0f3a12345678"_s, u"On as \"0f3a12345678\""_s},
        {true, QString(), u"anon"_s, u"On as \"anon\""_s},
    };
    for (const auto &c : cases) {
        FlagUpload upload;
        upload.enabled = c.enabled;
        upload.tester = c.tester;
        EXPECT_EQ(flag_labels::_uploadsAs(upload), c.as) << c.label.toStdString();
        EXPECT_EQ(flag_labels::_flagUploadLabel(upload), c.label);
    }
    // Left as constructed for the first check, so the test also expects telemetry to be off by
    // default.
    TelemetryUpload telemetry;
    EXPECT_EQ(flag_labels::_telemetryLabel(telemetry), u"Off"_s);
    telemetry.enabled = true;
    EXPECT_EQ(flag_labels::_telemetryLabel(telemetry), u"On"_s);
}

}  // namespace
}  // namespace tandrel
