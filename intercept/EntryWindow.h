#pragma once

#include "hash/FileHasher.h"
#include "intercept/InterceptList.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormWindow.h"
#include "toolkit/GuiThread.h"
#include "toolkit/MessageBox.h"
#include "toolkit/WorkerSet.h"

#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace intercept {

// What the add and the edit window share: an MD5 box whose "确定" is usable only while it holds
// text, a browse button that fills it with a file's MD5 (worked out off the GUI thread, so a
// large file never freezes the window), and the check that an entry can be stored as typed.
template <class Form> class EntryWindow : public toolkit::FormWindow<Form> {
public:
    void setMd5(const QString& md5) { this->m_form.编辑框1->setText(md5); }
    void setDescription(const QString& text) { this->m_form.编辑框2->setText(text); }
    InterceptEntry entry() const {
        return {normalisedMd5(this->m_form.编辑框1->text().toStdString()),
                this->m_form.编辑框2->text().toStdString()};
    }
    bool hashing() const { return m_hashing; }

    // Fills the MD5 box with the MD5 of a file, or empties it for an empty or unreadable file.
    // `file` is the name's bytes as on disk, which need not be text.
    void hashFile(const std::string& file) {
        auto& form = this->m_form;
        form.透明标签1->show();
        form.按钮3->setEnabled(false);
        m_hashing = true;
        QPointer<QWidget> self(this);
        // A shutdown calls the hash off: the program never waits for a big file to be read.
        m_workers.start("intercept file hash", [self, file, this](std::stop_token stop) {
            const auto hashed = hash::FileHasher::md5(file, stop);
            if (!hashed)
                return;
            toolkit::postToGui(self, [this, md5 = *hashed] {
                this->m_form.编辑框1->setText(md5 == hash::kEmptyContentMd5 ? QString()
                                                                            : QString::fromStdString(md5));
                this->m_form.透明标签1->hide();
                this->m_form.按钮3->setEnabled(true);
                m_hashing = false;
            });
        });
    }

protected:
    EntryWindow(toolkit::WorkerSet& workers, QWidget* parent)
        : toolkit::FormWindow<Form>(Qt::Window | Qt::FramelessWindowHint, parent), m_workers(workers) {
        auto& form = this->m_form;
        this->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(form.编辑框1, &QLineEdit::textChanged, this,
                         [&form](const QString& text) { form.超级按钮2->setEnabled(!text.isEmpty()); });
        QObject::connect(form.按钮3, &QPushButton::clicked, this, [this] {
            const QString path = toolkit::Dialogs::openFile(this);
            if (!path.isEmpty())
                hashFile(QFile::encodeName(path).toStdString());
        });
        QObject::connect(form.按钮1, &QPushButton::clicked, this, &QWidget::close);
        QObject::connect(form.超级按钮2, &QPushButton::clicked, this, [this] {
            InterceptEntry e;
            if (!checkedEntry(e))
                return;
            accept(e);
            this->close();
        });
    }

    // "确定" with an entry that can be stored.
    virtual void accept(const InterceptEntry& entry) = 0;

    // The entry when it can be stored as it stands; otherwise the user is told why.
    bool checkedEntry(InterceptEntry& out) {
        out = entry();
        if (storable(out))
            return true;
        toolkit::MessageBox::show(
            this,
            QStringLiteral("MD5 和描述中不能含有 \"|分||隔|\"、\"|结||束|\" 或换行, 否则无法按原样保存。"),
            QStringLiteral("警告"), toolkit::MessageButtons::Ok, toolkit::MessageIcon::Warning);
        return false;
    }

private:
    toolkit::WorkerSet& m_workers;
    bool m_hashing = false;
};

} // namespace intercept
