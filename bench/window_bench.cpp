// The window's cost at the largest count: a press of Generate until the area is laid out and
// painted, beside the same text in a bare, identically configured text area.
#include "core/character_sets.h"
#include "core/text_generation.h"
#include "window/main_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>

namespace {

const QString count_text = QString::number(core::max_count);

double peak_resident_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Draws whatever the area now needs, as the event loop would before showing it.
void paint(QPlainTextEdit& area) {
    area.viewport()->repaint();
    QApplication::processEvents();
}

void press_generate(benchmark::State& state) {
    const auto root = window::create_main_window();
    root->show();
    root->findChild<QLineEdit*>("num_chars_entry")->setText(count_text);
    auto& generate = *root->findChild<QPushButton*>("generate_button");
    auto& area = *root->findChild<QPlainTextEdit*>("text_output");
    paint(area);
    for (auto _ : state) {
        generate.click();
        paint(area);
    }
    state.counters["peak_MB"] = peak_resident_megabytes();
}
BENCHMARK(press_generate)->Unit(benchmark::kMillisecond)->MinTime(3);

void bare_text_area(benchmark::State& state) {
    QPlainTextEdit area;
    area.setFixedSize(762, 474);
    area.setWordWrapMode(QTextOption::WrapAnywhere);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    area.setUndoRedoEnabled(false);
    area.show();
    const std::u32string drawn =
        core::draw_random_string(core::characters_en_minus, core::max_count, core::random_source());
    const QString text = QString::fromUcs4(drawn.data(), static_cast<qsizetype>(drawn.size()));
    paint(area);
    for (auto _ : state) {
        area.setPlainText(text);
        paint(area);
    }
}
BENCHMARK(bare_text_area)->Unit(benchmark::kMillisecond)->MinTime(3);

// One key typed at the start of a full area; no target, watched for regressions.
void typed_key_in_full_area(benchmark::State& state) {
    const auto root = window::create_main_window();
    root->show();
    root->findChild<QLineEdit*>("num_chars_entry")->setText(count_text);
    root->findChild<QPushButton*>("generate_button")->click();
    auto& area = *root->findChild<QPlainTextEdit*>("text_output");
    area.setFocus();
    paint(area);
    for (auto _ : state) {
        QTest::keyClick(&area, Qt::Key_A);
        paint(area);
    }
}
BENCHMARK(typed_key_in_full_area)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
