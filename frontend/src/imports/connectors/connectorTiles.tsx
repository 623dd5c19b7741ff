// Every outside service of the import wizard, described once: its tile (label, icon, colour) and
// the form of its connector step. A new service is one row here plus its own form.
import type { ComponentType } from 'react';
import { BuildingComplex, Database, HandHeart, Mail, Mails, Send, SendHorizontal, ShoppingBag, ShoppingCart, Ticket, Workflow, type LucideIcon } from 'lucide-react';
import { markText } from '../../text';
import { AxonautForm } from './AxonautForm';
import { CompetitorForm, type CompetitorService } from './CompetitorForm';
import type { ConnectorFormProps } from './connectorForm';
import { EdealForm } from './EdealForm';
import { HelloassoForm } from './HelloassoForm';
import { MysqlForm } from './MysqlForm';
import { PrestashopForm } from './PrestashopForm';
import { WeezeventForm } from './WeezeventForm';
import { WooCommerceForm } from './WooCommerceForm';

export type ConnectorId = 'woocommerce' | 'prestashop' | 'axonaut' | 'edeal' | 'helloasso' | 'weezevent' | 'mysql' | CompetitorService;

export interface ConnectorTile {
  id: ConnectorId;
  label: string;
  icon: LucideIcon;
  color: string;
  Form: ComponentType<ConnectorFormProps>;
}

// The e-mailing services share one form, told which service it reads.
const competitorForm = (service: CompetitorService) => {
  const Form = (p: ConnectorFormProps) => <CompetitorForm service={service} {...p} />;
  Form.displayName = `CompetitorForm(${service})`;
  return Form;
};

// In the order of the wizard's tiles.
export const CONNECTOR_TILES: readonly ConnectorTile[] = [
  { id: 'axonaut', label: markText('Axonaut'), icon: Workflow, color: '#2f6fe4', Form: AxonautForm },
  { id: 'edeal', label: markText('E-deal'), icon: BuildingComplex, color: '#e2571e', Form: EdealForm },
  { id: 'helloasso', label: markText('HelloAsso'), icon: HandHeart, color: '#3dbb8f', Form: HelloassoForm },
  { id: 'prestashop', label: markText('Prestashop'), icon: ShoppingCart, color: '#c0392b', Form: PrestashopForm },
  { id: 'weezevent', label: markText('Weezevent'), icon: Ticket, color: '#1e40af', Form: WeezeventForm },
  { id: 'woocommerce', label: markText('WooCommerce'), icon: ShoppingBag, color: '#7f54b3', Form: WooCommerceForm },
  { id: 'mysql', label: markText('MySQL'), icon: Database, color: '#00758f', Form: MysqlForm },
  { id: 'brevo', label: markText('Brevo'), icon: SendHorizontal, color: '#0b996e', Form: competitorForm('brevo') },
  { id: 'mailchimp', label: markText('Mailchimp'), icon: Mail, color: '#241c15', Form: competitorForm('mailchimp') },
  { id: 'mailjet', label: markText('Mailjet'), icon: Send, color: '#7b6be6', Form: competitorForm('mailjet') },
  { id: 'sarbacane', label: markText('Sarbacane'), icon: Mails, color: '#d4002a', Form: competitorForm('sarbacane') },
];

export const connectorTile = (id: string | null) => CONNECTOR_TILES.find((t) => t.id === id);
