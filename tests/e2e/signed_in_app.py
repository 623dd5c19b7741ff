"""The signed-in window and sandbox of the campaign flows, and their ways of driving the page, lent
to the tests of other pages. A mixin, not a subclass of CampaignFlows, so that its tests are not
run again; its name keeps it out of the discovery of *_e2e.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import campaign_e2e  # noqa: E402

_flows = campaign_e2e.CampaignFlows


class SignedInApp:
    setUp = _flows.setUp
    tearDown = _flows.tearDown
    text = _flows.text
    wait_text = _flows.wait_text
    click = _flows.click
    try_click = _flows.try_click
    doc_call = _flows.doc_call
    sign_in = _flows.sign_in
    screenshot = _flows.screenshot
    key = _flows.key
    save_dialog = _flows.save_dialog
    use_campaigns_folder = _flows.use_campaigns_folder

    def js(self, body):
        return self.app.eval("main", body)
