// Reading a JSON fixture file in a test: a missing file fails the test and reads as null.
#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tandrel::test {

inline nlohmann::ordered_json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return nlohmann::ordered_json();
    }
    return nlohmann::ordered_json::parse(file.readAll().toStdString());
}

}  // namespace tandrel::test
