#!/usr/bin/env python3
"""The catalogue check fails on what it must catch, naming the message, and passes a
current, complete catalogue. Each case starts from a small source tree and a catalogue that
lupdate made of it and that was translated in full, then spoils one thing.

usage: check_translations_test.py --lupdate PROGRAM [-- LUPDATE_OPTIONS...]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_translations.py")
ARGS = None

SOURCE = """#include <QCoreApplication>
class Widget {
  Q_DECLARE_TR_FUNCTIONS(Widget)
};
QString Caption() { return Widget::tr("确定"); }
QString Header() { return QCoreApplication::translate("Table", "名称"); }
QString Rows(int n) { return Widget::tr("%n 行", nullptr, n); }
"""


def translate_all(path):
    tree = ET.parse(path)
    for message in tree.getroot().iter("message"):
        translation = message.find("translation")
        translation.attrib.pop("type", None)
        forms = translation.findall("numerusform")
        for i, form in enumerate(forms):
            form.text = f"form {i}"
        if not forms:
            translation.text = "text of " + message.findtext("source")
    tree.write(path, encoding="utf-8", xml_declaration=True)


def edit_message(source, change):
    def edit(path):
        tree = ET.parse(path)
        for message in tree.getroot().iter("message"):
            if message.findtext("source") == source:
                change(message, message.find("translation"))
        tree.write(path, encoding="utf-8", xml_declaration=True)
    return edit


def add_message(context_name, source, kind=None):
    def edit(path):
        tree = ET.parse(path)
        for context in tree.getroot().iter("context"):
            if context.findtext("name") == context_name:
                message = ET.SubElement(context, "message")
                ET.SubElement(message, "source").text = source
                translation = ET.SubElement(message, "translation")
                translation.text = "old words"
                if kind:
                    translation.set("type", kind)
        tree.write(path, encoding="utf-8", xml_declaration=True)
    return edit


def set_attr(name, value):
    return lambda message, translation: translation.set(name, value)


def set_text(value):
    def change(message, translation):
        translation.text = value
    return change


def empty_second_form(message, translation):
    translation.findall("numerusform")[1].text = ""


class CheckTranslationsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The translated catalogue of SOURCE, made once; each case works on a copy.
        cls.base = tempfile.TemporaryDirectory(prefix="corvina-ts-base-")
        src = os.path.join(cls.base.name, "src")
        os.makedirs(src)
        with open(os.path.join(src, "widget.cpp"), "w", encoding="utf-8") as f:
            f.write(SOURCE)
        cls.base_ts = os.path.join(cls.base.name, "app_en.ts")
        subprocess.run([ARGS.lupdate, *ARGS.options, src, "-ts", cls.base_ts],
                       check=True, capture_output=True)
        translate_all(cls.base_ts)

    @classmethod
    def tearDownClass(cls):
        cls.base.cleanup()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="corvina-ts-test-")
        self.src = os.path.join(self.folder.name, "src")
        os.makedirs(self.src)
        self.write_source(SOURCE)
        self.ts = os.path.join(self.folder.name, "app_en.ts")
        shutil.copyfile(self.base_ts, self.ts)

    def tearDown(self):
        self.folder.cleanup()

    def write_source(self, text):
        with open(os.path.join(self.src, "widget.cpp"), "w", encoding="utf-8") as f:
            f.write(text)

    def check(self):
        run = subprocess.run([sys.executable, CHECK, "--lupdate", ARGS.lupdate, "--sources",
                              self.src, "--ts", self.ts, "--", *ARGS.options],
                             capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr

    def test_a_current_complete_catalogue_passes(self):
        code, output = self.check()
        self.assertEqual(code, 0, output)
        self.assertIn("3 messages, all translated", output)

    def test_each_fault_fails_and_names_its_message(self):
        # (what, how the tree is spoilt, the message concerned, what the output must say)
        cases = [
            ("a new text in the sources",
             lambda: self.write_source(SOURCE + 'QString More() { return Widget::tr("新的"); }\n'),
             "新的",
             [r'(no translation|marked unfinished): Widget: "新的"',
              r'not in the committed file yet: Widget: "新的"', r"update_translations"]),
            ("an empty translation",
             lambda: edit_message("确定", set_text(""))(self.ts),
             "确定", [r'empty translation: Widget: "确定"']),
            ("a translation marked unfinished",
             lambda: edit_message("名称", set_attr("type", "unfinished"))(self.ts),
             "名称", [r'marked unfinished: Table: "名称"']),
            ("an empty plural form",
             lambda: edit_message("%n 行", empty_second_form)(self.ts),
             "%n 行", [r'empty translation: Widget: "%n 行"']),
            ("a text that left the sources",
             lambda: add_message("Widget", "旧的")(self.ts),
             "旧的", [r'no longer in the sources: Widget: "旧的"', r"update_translations"]),
            ("a vanished entry left behind",
             lambda: add_message("Table", "早就没了", "vanished")(self.ts),
             "早就没了", [r'vanished entry left in the file: Table: "早就没了"']),
            ("a text moved to another context",
             lambda: self.write_source(SOURCE.replace('translate("Table"', 'translate("List"')),
             "名称", [r'no longer in the sources: Table: "名称"',
                      r'not in the committed file yet: List: "名称"',
                      r'(no translation|marked unfinished): List: "名称"']),
        ]
        for what, spoil, concerned, expected in cases:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                spoil()
                code, output = self.check()
                self.assertEqual(code, 1, output)
                for pattern in expected:
                    self.assertRegex(output, pattern)
                # The messages left alone are not named.
                for named in re.findall(r'^[a-z ]+: \w+: "(.*)"$', output, re.MULTILINE):
                    self.assertEqual(named, concerned, output)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("options", nargs="*")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
