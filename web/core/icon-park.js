// The named icons behind <icon-park type="…">: loaded on first use (the
// console menu, the settings page), never by the sign-in form. Only the
// names below reach the bundle; add a name here before using it.
import { h } from 'vue'
import Shopping from '@icon-park/vue-next/es/icons/Shopping'
import Order from '@icon-park/vue-next/es/icons/Order'
import Peoples from '@icon-park/vue-next/es/icons/Peoples'
import Commodity from '@icon-park/vue-next/es/icons/Commodity'
import BuildingThree from '@icon-park/vue-next/es/icons/BuildingThree'
import SettingOne from '@icon-park/vue-next/es/icons/SettingOne'
import Logout from '@icon-park/vue-next/es/icons/Logout'
import Me from '@icon-park/vue-next/es/icons/Me'
import Printer from '@icon-park/vue-next/es/icons/Printer'
import Platte from '@icon-park/vue-next/es/icons/Platte'
import Refresh from '@icon-park/vue-next/es/icons/Refresh'
import Info from '@icon-park/vue-next/es/icons/Info'
import Monitor from '@icon-park/vue-next/es/icons/Monitor'
import '@icon-park/vue-next/styles/index.css'

export const NAMED_ICONS = {
  shopping: Shopping,
  order: Order,
  peoples: Peoples,
  commodity: Commodity,
  'building-three': BuildingThree,
  'setting-one': SettingOne,
  logout: Logout,
  me: Me,
  printer: Printer,
  platte: Platte,
  refresh: Refresh,
  info: Info,
  monitor: Monitor
}

export const IconPark = {
  name: 'IconPark',
  props: {
    type: { type: String, required: true },
    size: { type: [Number, String], default: undefined },
    strokeWidth: { type: Number, default: undefined },
    theme: { type: String, default: undefined },
    fill: { type: [String, Array], default: undefined }
  },
  setup(props) {
    return () => {
      const icon = NAMED_ICONS[props.type]
      if (!icon) return null
      return h(icon, { size: props.size, strokeWidth: props.strokeWidth, theme: props.theme, fill: props.fill })
    }
  }
}
