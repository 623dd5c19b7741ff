#!/usr/bin/env python3
"""End-to-end about dialog and update offer: the real window signed in to the sandbox service,
which publishes a newer release; the about dialog shows the installation, its update button runs
the check and the offer names both versions and the notes; "Plus tard" leaves the campaign open.
Screenshots of the about dialog and of the offer, in French and in English."""
import json
import os
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402
from sign_in_e2e import SANDBOX_PORT  # noqa: E402

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "i18n", "en.json"),
          encoding="utf-8") as f:
    ENGLISH = json.load(f)


def publish(manifest):
    body = json.dumps(manifest).encode() if manifest is not None else b""
    req = urllib.request.Request("http://127.0.0.1:%d/sandbox/update/manifest" % SANDBOX_PORT, data=body, method="POST")
    with urllib.request.urlopen(req, timeout=20) as r:
        assert r.status == 204, r.status


class AboutAndUpdates(campaign_e2e.CampaignFlows):
    # Only the flows of this class run here.
    test_new_campaign_saved_closed_and_reopened_in_french_then_english = None
    test_campaign_of_a_killed_process_is_recovered_and_quitting_asks_first = None
    test_a_saved_campaign_of_a_killed_process_offers_its_recovery_copy_before_the_file = None

    def tr(self, text):
        return ENGLISH.get(text, text) if self.lang == "en" else text

    def about_and_offer(self, lang):
        self.lang = lang
        self.click(self.tr("Assistance"), ".rb-tab")
        self.click(self.tr("À propos"))
        self.wait_text(self.tr("Connecté en tant que"))
        self.wait_text("Linux (")
        self.wait_text(self.tr("version optimisée"))
        self.screenshot("about-" + lang)
        self.click(self.tr("Rechercher une mise à jour"))
        self.wait_text(self.tr("Nouvelle version d'Ruvarivedo"))
        self.wait_text("11.0.2")
        self.wait_text("Corrections et nouveautés")
        self.screenshot("update-offer-" + lang)
        self.click(self.tr("Plus tard"))
        self.app.wait_for(lambda: self.tr("Nouvelle version d'Ruvarivedo") not in self.text(), "the offer to close")

    def test_about_dialog_and_update_offer_in_french_then_english(self):
        # The silent check at start-up finds nothing; the manual one finds the release.
        publish(None)
        self.sign_in()
        publish({"version": "11.0.2", "notes": "Corrections et nouveautés.",
                 "pub_date": "2026-12-17T10:00:00+02:00",
                 "platforms": {"linux-x86_64": {"url": "http://127.0.0.1:%d/desktop/ruvarivedo/archives/r.zip" % SANDBOX_PORT,
                                                "signature": "x"}}})
        self.about_and_offer("fr")
        self.sign_in_again_in_english()
        self.about_and_offer("en")


if __name__ == "__main__":
    unittest.main()
