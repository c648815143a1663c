/*
 * Checks IniFile against GBK bytes: how lines are trimmed and which ones survive a rewrite, and
 * that save replaces the file in place, leaves only that file in its folder and fails when the
 * folder is missing.
 */
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "gbk.h"
#include "ini_file.h"

using namespace lirune;

TEST(IniFile, ReadsGbkWithItsQuirksAndKeepsWhatItDoesNotTouch)
{
    const std::string bytes =
        utf8ToGbk("; comment\r\n[Wind]\r\n 时间间隔 = 5 \r\n群名称=\r\n\r\n[Other]\nk=v\nnoequals\n");
    IniFile ini = IniFile::fromBytes(bytes);
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(ini.value("Wind", "时间间隔"), "5");
    EXPECT_EQ(ini.value("Wind", "群名称"), "");
    EXPECT_EQ(ini.value("Wind", "是否选中"), std::nullopt);
    EXPECT_EQ(ini.text("Wind", "是否选中"), "");
    EXPECT_EQ(ini.value("Missing", "k"), std::nullopt);
    ini.setValue("Wind", "群名称", "新\r\n名");
    ini.setValue("Wind", "是否选中", "真");
    // The rewrite drops the comment, blank and '='-less lines, trims around '=', ends every line
    // in CR LF and turns the value's CR LF into two spaces.
    EXPECT_EQ(ini.toBytes(), utf8ToGbk("[Wind]\r\n时间间隔=5\r\n群名称=新  名\r\n是否选中=真\r\n[Other]\r\nk=v\r\n"));
}

TEST(IniFile, SaveReplacesTheFileAndLeavesNoTemporaries)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("x.ini").toStdString();
    EXPECT_FALSE(IniFile::load(path).exists());
    IniFile ini;
    ini.setValue("Wind", "用户名", "小明");
    ASSERT_TRUE(ini.save(path));
    ini.setValue("Wind", "用户名", "小红");
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(IniFile::load(path).value("Wind", "用户名"), "小红");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.ini"});
    EXPECT_FALSE(ini.save(dir.filePath("no/such/dir/x.ini").toStdString()));
}
