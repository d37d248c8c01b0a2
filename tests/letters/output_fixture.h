#pragma once
// The letter program on the sample clinic with the four templates of the build in its
// Template folder, the clinic record read, and a letter of 山田 太郎 (123-1) in gLetter.
#include "common/basDbcn.h"
#include "fixtures/OfficeFiles.h"
#include "letters/editor/basDynaRead.h"
#include "letters_fixture.h"
#include "platform/Workbook.h"

#include <QFile>

namespace letters_test {

// The four templates of the build copied into the folder (Windows path ending with "\").
inline void InstallBuiltTemplates(const QString& folder) {
    for (const QString& t : fixtures::LetterTemplateNames()) {
        const QString built = fixtures::BuiltTemplate(t);
        ASSERT_FALSE(built.isEmpty()) << t.toStdString();
        ASSERT_TRUE(plat::CreateFolder(folder));
        ASSERT_TRUE(QFile::copy(built, plat::ToLocal(folder + t)));
    }
}

// Sets an environment variable for as long as the object lives.
class ScopedVar {
public:
    ScopedVar(const char* name, const QByteArray& value) : name_(name), previous_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedVar() {
        if (had_) qputenv(name_, previous_);
        else qunsetenv(name_);
    }
    ScopedVar(const ScopedVar&) = delete;
    ScopedVar& operator=(const ScopedVar&) = delete;

private:
    const char* name_;
    QByteArray previous_;
    bool had_;
};

class OutputFixture : public LetterFixture {
protected:
    void SetUp() override {
        LetterFixture::SetUp();
        InstallBuiltTemplates(TemplateFolder());
        std::unique_ptr<plat::jet::Connection> cn;
        ASSERT_TRUE(letters::Rtn_SystemDbOpen(cn));
        letters::Rtn_ReadClinicInfo(cn.get());
        Rtn_DbClose(cn);
        letters::LetterRecord& l = letters::gL().gLetter;
        l.PersonalID = S("123-1");
        l.IDate = S("2024/06/05 10:30");
        l.ReportTitle = 0;
        l.IInst[1] = S("渋谷中央病院");
        l.IInst[2] = S("循環器内科");
        l.IInst[3] = S("田中 健一");
        env->opener().setResult(4242);
    }

    QString TemplateFolder() const { return plat::WinParent(provision.systemDb) + S("\\Template\\"); }
    static QString OutputFolder() { return S("c:\\vek\\Quellith\\帳票\\"); }

    // A saved workbook opened again for reading.
    plat::Workbook& Reopen(const QString& winPath) {
        reader = plat::ExcelApplication::Create();
        return reader->Workbooks().Open(winPath);
    }

    std::shared_ptr<plat::ExcelApplication> reader;
};

} // namespace letters_test
